/*
 * Handles the events of a view by type: it logs errors, paints a status word, turns the display to
 * match the wrist, hands render periods from the markup to the app context and passes power
 * changes on as custom events. onAppStart() must have stored a context on the view before the
 * periods can be taken over; without one they are dropped. onAppExit() undoes that. The wrist
 * reader is a global function pointer shared by the views, and with none installed the orientation
 * stays as it is.
 */
#include <cstdint>
#include <cstring>
#include <new>

#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml_types.h"
#include "tivro/app/app_framework.h"
#include "tivro/app/app_log.h"
#include "tivro/app/wrist_orientation.h"

extern "C" void default_view_callback_function(void) {}

namespace zandrel_display_offload::tivro::app {
namespace {

// Event types the callback handles.
enum : int32_t {
  kErrorEvent = 1,
  kPaintEvent = 7,
  kDisplayChangeEvent = 8,
  kStartEvent = 10,
  kLoadedEvent = 33,
  kHiPowerEvent = 68,
  kLoPowerEvent = 69,
};
// The custom events the app's markup reacts to.
constexpr int32_t kLoPowerCustomEvent = 224;
constexpr int32_t kHiPowerCustomEvent = 225;
// The display turned by 180 degrees, or not.
constexpr int32_t kOrientationTurned = 1;
constexpr int32_t kOrientationNone = 0;

constexpr char kOffloadStatusId[] = "offload-status";
constexpr char kRenderTriggerId[] = "render-trigger";
constexpr char kWatchFaceId[] = "watchface";
constexpr char kLoPowerStatusIconId[] = "lopower-visible-status-icon";

WristOrientationReader g_wrist_orientation_reader = nullptr;

// An element without an id matches nothing.
bool IdIs(svgml* view, uint32_t element, const char* id) {
  const char* element_id = pruliGetElementId(view, element);
  return element_id != nullptr && std::strcmp(element_id, id) == 0;
}

AppContext* ContextOf(svgml* view) {
  // The view's ctx is wrapped in a temporary record because the lookup takes one. The result is
  // null once onAppExit() has cleared it, so callers check.
  glueviewcontext record{view->ctx};
  return static_cast<AppContext*>(pruliGetApplicationContext(&record));
}

// The word OFF in white on the element's paint context.
void DrawOffloadStatus(svgml* view, uint32_t element) {
  svgml_drawing* paint = pruliGetCanvasPaintContext(view, element);
  if (paint == nullptr) return;
  int32_t width = 0;
  int32_t height = 0;
  pruliGetElementSize(view, element, &width, &height);
  pruliSetFillColor(paint, pruliRGB(view, 255, 255, 255));
  pruliSetFillOpacity(paint, 0.9f);
  pruliSetLineWidth(paint, 2.0f);
  const float middle_y = static_cast<float>(height) * 0.5f;
  // The letters start 16 left of the middle and 5 above it: for a 100 by 40 element x is 34 and y
  // is 15, and the two Fs stand at 45 and 56.
  const float x = static_cast<float>(width) * 0.5f - 16.0f;
  const float y = middle_y - 5.0f;
  pruliDrawArc(paint, x - 1.0f, y - 1.0f, 10.0f, 12.0f, 0.0f, 360.0f);
  for (int k = 1; k <= 2; ++k) {
    const float left = x + 11.0f * static_cast<float>(k);
    pruliDrawLine(paint, left, y + 0.5f, left, y + 10.5f);
    pruliDrawLine(paint, left + 0.5f, y, left + 8.5f, y);
    pruliDrawLine(paint, left + 0.5f, middle_y, left + 8.5f, middle_y);
  }
}

void ApplyWristOrientation(svgml* view) {
  int32_t value = 0;
  const WristOrientationResult result = g_wrist_orientation_reader != nullptr
                                            ? g_wrist_orientation_reader(&value)
                                            : WristOrientationResult::kNoNode;
  if (result == WristOrientationResult::kNoNode) {
    TIVRO_APP_LOG_ERROR("Error retrieving reg path for orientation");
    return;
  }
  if (result == WristOrientationResult::kNoProperty) {
    TIVRO_APP_LOG_ERROR("Error retrieving WF orientation setting");
    return;
  }
  const int32_t wanted =
      WristOrientationTurnsDisplay(value) ? kOrientationTurned : kOrientationNone;
  // This runs for whichever element gets the event, so an unchanged orientation ends here without
  // another log line or display call.
  if (wanted == pruliGetDisplayOrientation(view)) return;
  TIVRO_APP_LOG_INFO("WF Orientation: %s", wanted == kOrientationTurned ? "180" : "none");
  pruliSetDisplayOrientation(view, wanted);
}

void ApplyRenderTriggers(svgml* view, uint32_t element) {
  // get_element_value() leaves its output alone when nothing usable is found, so this start value
  // survives and turns into an unset period below.
  int32_t time_period = PRULI_UNDEFINED;
  int32_t data_period = PRULI_UNDEFINED;
  get_element_value(view, element, "min-time-period", &time_period);
  get_element_value(view, element, "min-data-period", &data_period);
  AppContext* context = ContextOf(view);
  if (context == nullptr) return;
  RenderTriggersClient& client = context->render_triggers();
  client.min_time_period_ms =
      time_period != PRULI_UNDEFINED ? std::optional<int32_t>(time_period) : std::nullopt;
  client.min_data_period_ms =
      data_period != PRULI_UNDEFINED ? std::optional<int32_t>(data_period) : std::nullopt;
  // Runs even when both periods are unset, so that a context drops the periods it had before.
  client.Apply();
}

void ShowLoPowerStatusIcon(svgml* view, uint32_t element) {
  const uint32_t icon = pruliGetElementById(view, element, kLoPowerStatusIconId, "*");
  if (icon == 0) return;
  const uint32_t display = pruliGetAttribute(view, icon, "display");
  if (display == 0) {
    TIVRO_APP_LOG_ERROR("Failed to get attribute display for %s", kLoPowerStatusIconId);
  } else {
    const int rc = pruliSetAttributeValue(view, icon, display, "inline");
    if (rc != 0) TIVRO_APP_LOG_ERROR("Failed to set display=inline, rc=%d", rc);
  }
  // Released on the failure paths too, once the icon was found.
  pruliDeleteElementHandle(view, icon);
}

void SendPowerEvent(svgml* view, int32_t event, int32_t custom_event) {
  if (event == kLoPowerEvent) {
    TIVRO_APP_LOG_INFO("pruliLoPowerEvent received: %d", static_cast<int>(event));
  } else {
    TIVRO_APP_LOG_INFO("pruliHiPowerEvent received: %d", static_cast<int>(event));
  }
  const int rc = pruliSendCustomEvent(view, custom_event, 0);
  if (rc != 0)
    TIVRO_APP_LOG_ERROR("pruliSendCustomEvents() failed with %u", static_cast<unsigned>(rc));
}

}  // namespace

void SetWristOrientationReader(WristOrientationReader reader) {
  g_wrist_orientation_reader = reader;
}

// True means that the element exists, not that a number was read: a missing, unreadable or
// undefined value still returns true with *out untouched, so callers set it beforehand.
bool get_element_value(svgml* view, uint32_t element, const char* id, int32_t* out) {
  const uint32_t found = pruliGetElementById(view, element, id, "*");
  if (found == 0) return false;
  const uint32_t value = pruliGetAttribute(view, found, "value");
  int32_t number = 0;
  if (value != 0 && pruliGetIntAttributeValue(view, found, value, &number) == 0 &&
      !pruliIsUndefinedInt(view, number)) {
    *out = number;
  }
  pruliDeleteElementHandle(view, found);
  return true;
}

// Places the context in memory taken from the view, so it has to be ended by an explicit
// destructor call and pruliFreeMemory(), never by delete.
int onAppStart(svgml* view, int, const char**) {
  void* block = pruliAllocMemory(view, static_cast<int32_t>(sizeof(AppContext)));
  if (block == nullptr) {
    fatal_error(__FILE__, __LINE__, "no memory for the app context", nullptr, nullptr,
                kPruliNoMemory);
    return kPruliNoMemory;
  }
  AppContext* context = new (block) AppContext();
  glueviewcontext record{view->ctx};
  const int rc = pruliSetApplicationContext(&record, context);
  if (rc != 0) {
    // The destructor runs before the memory goes back, since the context is a live object by now
    // even though the view refused it.
    context->~AppContext();
    pruliFreeMemory(view, block);
    fatal_error(__FILE__, __LINE__, "app context refused", nullptr, nullptr, rc);
    return rc;
  }
  return 0;
}

void onAppExit(svgml* view) {
  AppContext* context = ContextOf(view);
  if (context == nullptr) return;
  glueviewcontext record{view->ctx};
  // Detached first, so that a lookup made while the context is being destroyed cannot return it.
  pruliSetApplicationContext(&record, nullptr);
  context->~AppContext();
  pruliFreeMemory(view, context);
}

int defaultViewCallback(svgml* view, uint32_t element, void*, int64_t, int32_t event, int32_t p1,
                        int32_t p2, int32_t p3) {
  switch (event) {
    case kErrorEvent:
      TIVRO_APP_LOG_ERROR(
          "defaultViewCallback received pruliErrorEvent: %s -> errno: %d, operation: %d, cause: %d",
          pruliGetEventName(view, kErrorEvent), static_cast<int>(p1), static_cast<int>(p2),
          static_cast<int>(p3));
      break;
    case kPaintEvent:
      if (IdIs(view, element, kOffloadStatusId)) DrawOffloadStatus(view, element);
      break;
    case kHiPowerEvent:
    case kLoPowerEvent: {
      const uint32_t top = pruliGetTopmostElement(view);
      const bool topmost = top != 0 && pruliIsSameElement(view, top, element);
      // The comparison is finished by now, so the handle can go on both outcomes before the early
      // break.
      if (top != 0) pruliDeleteElementHandle(view, top);
      if (!topmost) break;
      SendPowerEvent(view, event,
                     event == kLoPowerEvent ? kLoPowerCustomEvent : kHiPowerCustomEvent);
      break;
    }
    case kDisplayChangeEvent:
    case kStartEvent:
    case kLoadedEvent:
      // A display change counts when p3 is 1; start and loaded events carry on whatever p3 holds.
      if (event == kDisplayChangeEvent && p3 != 1) break;
      ApplyWristOrientation(view);
      if (IdIs(view, element, kRenderTriggerId)) ApplyRenderTriggers(view, element);
      if (IdIs(view, element, kWatchFaceId)) ShowLoPowerStatusIcon(view, element);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace zandrel_display_offload::tivro::app
