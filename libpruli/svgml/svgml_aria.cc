// Accessibility labels: the text of an element's aria-label template, and
// the report of each labelled element to the host while the drawing walk
// runs in label mode.
#include "svgml/svgml_draw.h"

#include "event/event_context.h"
#include "event/event_loop.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_lookup.h"
#include "svgml/svgml_names.h"
#include "text/svgml_text_metrics.h"

extern "C" void svgml_aria_function(void) {}

using namespace svgml_geometry;

namespace {

constexpr uint32_t kViewportAriaLabel = 216;
constexpr uint32_t kTextAriaLabel = 172;
constexpr int kMaxNameLength = 30;
constexpr uint32_t kEventGetText = 61;
constexpr int kTextRequestStep = 32;
constexpr int kLabelSize = 1024;
constexpr int kPointerNone = -32;
constexpr int kPointerUndefined = -128;

// The element's own aria-label name, 0 when it has none.
uint16_t AriaName(const svgelement* e) {
  uint32_t n = Number(e), at = 0;
  if (IsViewport(n)) {
    at = kViewportAriaLabel;
  } else if (IsText(n)) {
    at = kTextAriaLabel;
  }
  if (at == 0 || at + 2 > e->own_size) return 0;
  uint16_t name = svgml_detail::Read16(e, at);
  return name > SVGML_NAME_NONE ? name : 0;
}

// The element carrying the template: the element itself, else the first in
// its subtree, else its nearest ancestor.
uint32_t LabelElement(svgml* view, uint32_t at, uint16_t* out_name) {
  const svgelement* e = get_svgml_elem(view, at, 0);
  if (e == nullptr) return SVGML_NO_OFFSET;
  if ((*out_name = AriaName(e)) != 0) return at;
  for (uint32_t d = at + e->own_size; d < at + e->subtree_size;) {
    const svgelement* c = get_svgml_elem(view, d, 0);
    if (c == nullptr || c->own_size == 0) return SVGML_NO_OFFSET;
    if ((*out_name = AriaName(c)) != 0) return d;
    d += c->own_size;
  }
  for (uint32_t p = e->parent; p != SVGML_NO_OFFSET;) {
    const svgelement* a = get_svgml_elem(view, p, 0);
    if (a == nullptr) return SVGML_NO_OFFSET;
    if ((*out_name = AriaName(a)) != 0) return p;
    p = a->parent;
  }
  return SVGML_NO_OFFSET;
}

struct Output {
  char* out;
  int capacity;
  int length;
  bool Append(const char* text, int n) {
    if (length + n >= capacity) return false;
    for (int i = 0; i < n; ++i) out[length++] = text[i];
    out[length] = '\0';
    return true;
  }
};

// Plain template text; a "_" key is looked up as a localised string.
bool AppendPlain(svgml* view, Output* o, const char* text, int n) {
  if (n > 1 && text[0] == '_') {
    const char* translated = glueGetLocaleString(view->ctx, text + 1, n - 1);
    if (translated != nullptr) return o->Append(translated, pruli_strlen(translated));
    return o->Append(text + 1, n - 1);
  }
  return o->Append(text, n);
}

// The text of the element with the id (searched in the label element's
// subtree, the label element itself, then the whole view): 0, 75 when it
// does not fit, or the code of a failed text request.
int AppendReferenced(svgml* view, Output* o, uint32_t label_at, const char* id) {
  const svgelement* label = get_svgml_elem(view, label_at, 0);
  uint32_t found = find_svgml_elem(view, label_at, label_at + label->subtree_size, 4, 0, id);
  if (found == SVGML_NO_OFFSET && label->id > SVGML_NAME_NONE) {
    const char* own = get_svgml_name(view, label->id);
    if (own != nullptr && pruli_strcmp(own, id) == 0) found = label_at;
  }
  if (found == SVGML_NO_OFFSET) found = find_svgml_elem(view, 0, 0, 0, 0, id);
  if (found == SVGML_NO_OFFSET) return 0;
  const svgelement* e = get_svgml_elem(view, found, 0);
  if (e == nullptr) return 0;
  if (IsText(Number(e))) {
    const char* text = get_svgml_elem_text(view, found);
    return text == nullptr || o->Append(text, pruli_strlen(text)) ? 0 : kPruliTooLarge;
  }
  // Any other element is asked for its text with the get-text event. It
  // goes straight to the element's handler: the label walk is under way,
  // so queued events do not run here.
  for (int demanded = kTextRequestStep;; demanded += kTextRequestStep) {
    int room = o->capacity - o->length;
    if (room < demanded) return kPruliTooLarge;
    int32_t length = 0;
    int result =
        call_event_callback(view, kEventSystem, found, glueMonotonicTime(view->ctx), kEventGetText, room,
                            reinterpret_cast<intptr_t>(&length), reinterpret_cast<intptr_t>(o->out + o->length));
    if (result != 0) {
      o->out[o->length] = '\0';
      return result;
    }
    if (length < 0) length = 0;
    if (length < room - 1) {
      o->length += length;
      o->out[o->length] = '\0';
      return 0;
    }
  }
}

const char* IdOf(svgml* view, const svgelement* e) {
  const char* id = e->id > SVGML_NAME_NONE ? get_svgml_name(view, e->id) : nullptr;
  return id != nullptr && id[0] != '\0' ? id : nullptr;
}

void LogAria(svgml* view, const char* message, const char* id) {
  glueWriteLogEntry(view->record != nullptr ? view->record->path : nullptr, 0, kPruliInvalid, message,
                    id != nullptr ? id : "<no id>", nullptr);
}

}  // namespace

extern "C" {

int has_svgml_aria_label(const svgelement* record) { return record != nullptr && AriaName(record) != 0 ? 1 : 0; }

int read_svgml_aria_label(svgml* view, uint32_t offset, int capacity, char* out) {
  if (offset == SVGML_NO_OFFSET) return 0;
  if (view == nullptr || out == nullptr || capacity <= 0) return PRULI_REPORT(kPruliInvalid);
  out[0] = '\0';
  uint16_t name = 0;
  uint32_t label_at = LabelElement(view, offset, &name);
  if (label_at == SVGML_NO_OFFSET) return get_svgml_elem(view, offset, 0) == nullptr ? PRULI_REPORT(kPruliInvalid) : 0;
  const char* t = get_svgml_name(view, name);
  if (t == nullptr || t[0] == '\0') return 0;
  Output o{out, capacity, 0};
  while (*t != '\0') {
    const char* open = t;
    while (*open != '\0' && *open != '[') ++open;
    if (open > t && !AppendPlain(view, &o, t, static_cast<int>(open - t))) return kPruliTooLarge;
    if (*open == '\0') break;
    const char* close = open + 1;
    while (*close != '\0' && *close != ']') ++close;
    if (*close == '\0') break;  // an open bracket ends the template
    int length = static_cast<int>(close - open - 1);
    if (length > kMaxNameLength) return kPruliTooLarge;
    char id[kMaxNameLength + 1];
    for (int i = 0; i < length; ++i) id[i] = open[1 + i];
    id[length] = '\0';
    int appended = AppendReferenced(view, &o, label_at, id);
    if (appended != 0) return appended;
    t = close + 1;
  }
  return 0;
}

int extract_svgml_aria_label(svgml* view, uint32_t offset, const svgml_rect* area) {
  if (view == nullptr || area == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (svgml_render::IsEmpty(*area) || area->width <= 0 || area->height <= 0) return 0;
  const svgelement* e = get_svgml_elem(view, offset, 0);
  if (e == nullptr) return PRULI_REPORT(kPruliInvalid);
  bool root = offset == view->first_offset;
  if (!root && AriaName(e) == 0) return 0;
  // The label buffer lives on the stack.
  char label[kLabelSize];
  int read = read_svgml_aria_label(view, offset, kLabelSize, label);
  if (read != 0 || label[0] == '\0') {
    LogAria(view, "Unable to fetch aria-label string for widget", IdOf(view, e));
    if (!root) return 0;
    label[0] = '\0';
  }
  if (!root && get_focusable(view, offset) != kFocusableTrue) {
    LogAria(view, "Widget must specify 'focusable=true'", IdOf(view, e));
    return 0;
  }
  gluecontext* ctx = view->ctx;
  uint32_t handle = get_xml_elem_handle(view, offset);
  const char* id = IdOf(view, e);
  glueA11yStartElement(ctx, view, handle, id != nullptr ? id : "", static_cast<int>(e->number), root ? 1 : 0);
  const char* tag = xml_elem_tag_type_to_tag_name(e->type & SVGML_ELEM_TYPE_MASK);
  glueA11ySetClassId(ctx, handle, tag != nullptr ? tag : "");
  glueA11ySetAriaLabel(ctx, handle, label);
  glueA11ySetBoundingBox(ctx, handle, area->x, area->y, area->x + area->width - 1, area->y + area->height - 1);
  int pointer = get_pointer_events(view, e);
  glueA11ySetIsEnabled(ctx, handle, pointer != kPointerNone && pointer != kPointerUndefined ? 1 : 0);
  glueA11yEndElement(ctx, handle);
  if (handle != 0) delete_xml_elem_handle(view, handle);
  return 0;
}

}  // extern "C"
