// The view callbacks of the tray demonstration views: the monitors load the
// tray views on activation, the observers follow a tray handle's position.
#include "widget/widget_tray.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "prulilib/prulilib.h"
#include "widget/widget_protocol.h"

extern "C" void widget_tray_function(void) {}

namespace {

using namespace pruli_widgets;

constexpr int32_t kPositionRecord = 3, kEnable = 36, kDisable = 37;
constexpr int32_t kEnabled = 1, kDisabled = 2;

// An activation whose z is not 3 is ignored. Both monitor callbacks end here and differ just in
// the file they load.
int Monitor(svgml* view, int32_t event, intptr_t z, const char* href) {
  if (event == PRULI_EVENT_ACTIVATE && z == 3) pruliLoadView(view, nullptr, nullptr, nullptr, href);
  return 0;
}

void SetPixelsX(svgml* view, uint32_t element, float pixels) {
  pruli_length length{0, 0.0f, pixels};
  pruliSetLengthAttributeValue(view, element, pruliGetAttribute(view, element, "x"), &length);
}

void SetTransform(svgml* view, const char* id, const char* text) {
  // A null view counts as nothing to set, so the cube observer can pass its parent view without
  // checking it first. An id that is not found gives element 0 and is skipped as well.
  uint32_t element = view != nullptr ? pruliGetElementById(view, 0, id, "*") : 0;
  if (element != 0) SetText(view, element, "transform", text);
}

// Follows the observed position; true when a position record was read.
bool Follow(svgml* view, uint32_t handle, int32_t kind, intptr_t z, int32_t* out_x, int32_t* out_w) {
  uint32_t position = pruliGetElementById(view, handle, "position", "*");
  // These two kinds animate the "position" child and leave out_x and out_w unwritten; returning
  // false keeps the observers from using them.
  if (kind == kEnabled || kind == kDisabled) {
    if (position != 0) pruliAnimateWidget(view, position, kind == kEnabled ? kEnable : kDisable, 1);
    return false;
  }
  if (kind != kPositionRecord || z == 0) return false;
  // z carries the address of the record. A nonzero result means it could not be read, and then
  // nothing is moved.
  if (pruliGetElementPositionData(view, reinterpret_cast<const void*>(z), out_x, out_w) != 0) return false;
  // The handle is shifted against the reported position: a record at -100 puts its x at 100.
  SetPixelsX(view, handle, static_cast<float>(-*out_x));
  if (position != 0) {
    // The longest value, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    pruli_snprintf(text, sizeof(text), "%ld", static_cast<long>(*out_x));
    SetText(view, position, "text-buffer", text);
  }
  return true;
}

}  // namespace

extern "C" {

int cube_tray_monitor_callback(svgml* view, uint32_t, void*, int64_t, int event, int32_t, intptr_t, intptr_t z) {
  return Monitor(view, event, z, "cube-tray-left.view");
}

int reveal_tray_monitor_callback(svgml* view, uint32_t, void*, int64_t, int event, int32_t, intptr_t, intptr_t z) {
  return Monitor(view, event, z, "reveal-tray-left.view");
}

int cube_tray_handle_observer_left_callback(svgml* view, uint32_t element, void*, int64_t, int event, int32_t x,
                                            intptr_t, intptr_t z) {
  int32_t at = 0, w = 0;
  if (event != PRULI_EVENT_SETDATA || !Follow(view, element, x, z, &at, &w)) return 0;
  svgml* parent = pruliGetParentView(view);
  const int32_t d = at + w;
  char text[100];
  // With at = -250 and w = 300, d is 50 and lands here: the parent's tray group is parked at x 64
  // and its rotation goes back to zero, while this view's own transform stays as it was.
  if (d <= 64) {
    uint32_t monitor = parent != nullptr ? pruliGetElementById(parent, 0, "monitor-tray-group", "*") : 0;
    if (monitor != 0) SetPixelsX(parent, monitor, 64.0f);
    pruli_snprintf(text, sizeof(text), "rotate(-%d,0,1,0)", 0);
    SetTransform(parent, "rotate-angle", text);
    return 0;
  }
  int32_t width = 0, height = 0;
  uint32_t group = pruliGetElementById(view, 0, "left-tray-group", "*");
  if (group != 0) pruliGetElementSize(view, group, &width, &height);
  // d as a share of the group's width, scaled to 90 degrees: at = -100, w = 300 and width = 400
  // give 200 * 90 / 400 = 45. A width still at zero, as when the group is not found, yields 0
  // instead of a division by zero.
  const int p = width != 0 ? static_cast<int>(d * 90 / width) : 0;
  // The division truncates, so at width 400 a d of 404 still counts as 90, while 405 gives 91 and
  // changes nothing.
  if (p > 90) return 0;
  // In the same example the parent's group moves to 300 - 100 - 64 = 136 and turns by -45. The 64
  // that the transform adds is taken back on "counter-move".
  if (at < -64) {
    uint32_t monitor = parent != nullptr ? pruliGetElementById(parent, 0, "monitor-tray-group", "*") : 0;
    if (monitor != 0) SetPixelsX(parent, monitor, static_cast<float>(w + at - 64));
    pruli_snprintf(text, sizeof(text), "translate(%d,0,0) rotate(-%d,0,1,0)", 64, p);
    SetTransform(parent, "rotate-angle", text);
    pruli_snprintf(text, sizeof(text), "translate(-%d,0,0)", 64);
    SetTransform(parent, "counter-move", text);
  }
  // The parent turns by -p and this view by 90 - p, so the two stay a right angle apart: -45 and
  // 45 in the example.
  pruli_snprintf(text, sizeof(text), "rotate(%d,0,1,0)", 90 - p);
  SetTransform(view, "rotate-angle", text);
  return 0;
}

int reveal_tray_handle_observer_left_callback(svgml* view, uint32_t element, void*, int64_t, int event, int32_t x,
                                              intptr_t, intptr_t z) {
  int32_t at = 0, w = 0;
  if (event != PRULI_EVENT_SETDATA || !Follow(view, element, x, z, &at, &w)) return 0;
  uint32_t content = pruliGetElementById(view, element, "content", "*");
  if (content != 0) {
    // Follow has set the handle's x to -at, so that x and this width add up to 1920: at = -920
    // gives x 920 and width 1000.
    pruli_length length{0, 0.0f, static_cast<float>(at + 1920)};
    pruliSetLengthAttributeValue(view, content, pruliGetAttribute(view, content, "width"), &length);
  }
  return 0;
}

}  // extern "C"
