// The markup inspector: records, queries, highlight, console and JSON
// output.
#include "svgml/svgml_inspector.h"

#include <stdarg.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_layout.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_text.h"
#include "thread/thread.h"

namespace {

constexpr uint32_t kDataSizeId = 26;
constexpr uint32_t kTextBufferId = 108;
constexpr uint32_t kSpanBufferOffset = 106;
constexpr uint16_t kSpanUnused = 0x8000;
// State bits that keep a view out of the inspector: with either set, changes are not recorded and
// nothing is highlighted, unless kRecordedAnyway is set as well.
constexpr uint32_t kNotRecordedStates = 0x80 | 0x100;
constexpr uint32_t kRecordedAnyway = 0x200;
constexpr int kMaxHandles = 256;
// Bytes kept of a value that is too long. With "..." and the terminator behind it, a cut value
// takes at most 124 + 4 = 128 bytes.
constexpr int kValueCut = 124;
// The tag sits in the low 20 bits of an element's type word. Mask the word before comparing it
// with an SVGML_TYPE constant, or its upper bits make equal tags differ.
constexpr int kTagMask = 0xFFFFF;
// Fill level at which Json::Raw hands the buffer over before it adds more. A quarter of the buffer
// is therefore free whenever text is copied in.
constexpr int kJsonDeliverAt = kInspectorJsonCapacity * 3 / 4;
const char kNoData[] = "No data!";

// Wraps the codes that are to be reported. Paths that return a plain code or 0 without it are
// outcomes a caller may meet in normal use, such as kPruliNotFound or a pending selection.
int Fail(int code) { return PRULI_REPORT(code); }

inspector* InspectorOf(gluecontext* ctx) {
  return ctx != nullptr ? static_cast<inspector*>(glueGetInspector(ctx)) : nullptr;
}
inspector* InspectorOf(svgml* view) { return view != nullptr ? InspectorOf(view->ctx) : nullptr; }

// Returns null when memory runs out. Callers rely on the zeroes: a fresh change record has no
// successor and no origin, so FreeList can take it at any stage.
void* Zeroed(gluecontext* ctx, int size) {
  void* block = glueAllocMemory(ctx, kInspectorMemoryKind, size);
  if (block != nullptr) pruli_memset(block, 0, size);
  return block;
}

// Copies the terminator too. The caller owns the result and frees it through the same context.
char* CopyText(gluecontext* ctx, const char* text) {
  int length = pruli_strlen(text);
  auto* copy = static_cast<char*>(glueAllocMemory(ctx, kInspectorMemoryKind, length + 1));
  if (copy != nullptr) pruli_memcpy(copy, text, length + 1);
  return copy;
}

char* Format(gluecontext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* Format(gluecontext* ctx, const char* format, ...) {
  // Room for a full path plus a suffix such as ":120"; longer text is cut here. The result is a
  // heap copy that becomes the `origin` of a record and is freed with it.
  char text[kInspectorPathSize + 64];
  va_list arguments;
  va_start(arguments, format);
  pruli_vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  return CopyText(ctx, text);
}

void FreeList(gluecontext* ctx, inspector_attr_record* record) {
  while (record != nullptr) {
    // The successor has to be read before the record that holds it is freed.
    inspector_attr_record* next = record->next;
    glueFreeMemory(ctx, record->origin);
    glueFreeMemory(ctx, record);
    record = next;
  }
}

// Frees what a view's record owns, not the record, which is an entry of the inspector's array. A
// slot already given back has a zero count and null pointers, so delete_inspector can pass it here
// again.
void FreeSvgmlRecord(gluecontext* ctx, inspector_svgml_record* s) {
  for (uint32_t e = 0; e < s->count; ++e) {
    inspector_element_record& r = s->elements[e];
    for (uint32_t i = 0; i < r.attribute_count && r.lists != nullptr; ++i) FreeList(ctx, r.lists[i]);
    glueFreeMemory(ctx, r.lists);
  }
  glueFreeMemory(ctx, s->elements);
}

// Drops a last character that the copy cut short.
void TrimIncomplete(char* text) {
  // Finds the lead byte of the last character and compares the length it announces with the bytes
  // present. Text ending in E2 82 has a lead that needs 3 bytes but only 2 there, so it is cut
  // before E2. A complete last character stays.
  int n = pruli_strlen(text);
  int start = n;
  while (start > 0 && (static_cast<uint8_t>(text[start - 1]) & 0xC0) == 0x80) --start;
  // The text is empty or has no lead byte at all, so there is nothing to measure and it is left
  // alone.
  if (start == 0) return;
  uint8_t lead = static_cast<uint8_t>(text[start - 1]);
  int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (n - (start - 1) < need) text[start - 1] = '\0';
}

uint32_t IdAttributeIndex() {
  // Attribute ids count from 1 and list indexes from 0. An id of 0 would wrap to the largest
  // index, which the range test in NewestId turns away.
  static const uint32_t index = (parse_standard_attribute_type("id", 2) & 0xFF) - 1;
  return index;
}

const char* PathOf(svgml* view) { return view != nullptr && view->record != nullptr ? view->record->path : ""; }

// Whole UTF-8 characters at most `limit` bytes long: the cut position.
int CharacterBoundary(const char* text, int limit) {
  // Steps back from `limit` while the byte there continues a character. With a three-byte
  // character at 123 to 125 and a limit of 124 the result is 123. The byte at `limit` itself is
  // read, so it must be present in the buffer.
  int at = limit;
  while (at > 0 && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// --- Highlight ----------------------------------------------------------------

struct Highlight {
  thread_mutex lock;
  // False when the mutex could not be created; HighlightLock then neither locks nor unlocks.
  bool ready = false;
  svgml* view = nullptr;
  // Four floats per entry. Entry i here and the `matrix_size` bytes at i * matrix_size in
  // `matrices` describe the same highlight, so both arrays grow and empty together.
  float* rectangles = nullptr;
  uint8_t* matrices = nullptr;
  int matrix_size = 0;
  int count = 0;
  int capacity = 0;
  gluecontext* owner = nullptr;  // whose memory the arrays are
  Highlight() { ready = create_thread_mutex(&lock) == 0; }
};

Highlight& TheHighlight() {
  // One highlight serves the whole process and is shared by all contexts. That is why it notes its
  // owner, and why deleting one context must leave another's arrays alone.
  static Highlight highlight;
  return highlight;
}

struct HighlightLock {
  // Holds the lock for a scope, so that the early returns in the functions below release it too.
  Highlight& h;
  explicit HighlightLock(Highlight& highlight) : h(highlight) {
    if (h.ready) lock_thread_mutex(&h.lock, kThreadLockBlocking);
  }
  ~HighlightLock() {
    if (h.ready) unlock_thread_mutex(&h.lock);
  }
};

// The caller holds the lock. The arrays go back to the context that allocated them, so `owner` may
// be cleared only after they are freed.
void ResetHighlightLocked(Highlight& h) {
  if (h.owner != nullptr) {
    glueFreeMemory(h.owner, h.rectangles);
    glueFreeMemory(h.owner, h.matrices);
  }
  h.rectangles = nullptr;
  h.matrices = nullptr;
  h.view = nullptr;
  h.owner = nullptr;
  h.count = h.capacity = h.matrix_size = 0;
}

void ClearSelection(inspector* in) {
  // INSPECTOR_NO_OFFSET marks an empty selection. Zeroed memory does not say that, so
  // create_inspector has to call this as well.
  in->selected_offset = INSPECTOR_NO_OFFSET;
  in->selected_view = nullptr;
}

// --- Records ----------------------------------------------------------------

int AppendSvgmlRecord(inspector* in, svgml* view, inspector_svgml_record** out) {
  inspector_svgml_record* slot = nullptr;
  // A slot given back by free_inspector_svgml is used again before the array grows.
  for (uint32_t i = 0; i < in->count && slot == nullptr; ++i) {
    if (in->records[i].freed) slot = &in->records[i];
  }
  if (slot == nullptr) {
    if (in->count == in->capacity) {
      uint32_t capacity = in->capacity + 8;
      auto* grown = static_cast<inspector_svgml_record*>(glueReallocMemory(
          in->ctx, kInspectorMemoryKind, in->records, static_cast<int>(capacity * sizeof(*in->records))));
      if (grown == nullptr) return Fail(kPruliNoMemory);
      // The array may have moved, so a record pointer taken before this call can be stale
      // afterwards.
      in->records = grown;
      in->capacity = capacity;
    }
    slot = &in->records[in->count++];
  }
  // Also takes away the `freed` mark of a reused slot, which would hide the record from
  // OwnSvgmlRecord.
  pruli_memset(slot, 0, sizeof(*slot));
  slot->view = view;
  pruli_strlcpy(slot->path, PathOf(view), sizeof(slot->path));
  *out = slot;
  return 0;
}

// A new element record (the array may move: the index is returned).
int AppendElementRecord(svgml* view, inspector_svgml_record* s, uint32_t offset, int line, uint32_t tag,
                        uint32_t attribute_count, uint32_t* out_index) {
  // Grows by 32 entries. Pointers to element records do not survive this; callers keep the index,
  // or look the record up again.
  if (s->count == s->capacity) {
    uint32_t capacity = s->capacity + 32;
    auto* grown = static_cast<inspector_element_record*>(glueReallocMemory(
        view->ctx, kInspectorMemoryKind, s->elements, static_cast<int>(capacity * sizeof(inspector_element_record))));
    if (grown == nullptr) return Fail(kPruliNoMemory);
    s->elements = grown;
    s->capacity = capacity;
  }
  inspector_element_record& r = s->elements[s->count];
  pruli_memset(&r, 0, sizeof(r));
  pruli_strlcpy(r.path, PathOf(view), sizeof(r.path));
  r.line = line;
  r.offset = offset;
  r.tag_type = tag;
  r.attribute_count = attribute_count;
  // At least one pointer is allocated, so that an element without attributes still has a list
  // array and null can stand for a failed allocation.
  r.lists = static_cast<inspector_attr_record**>(Zeroed(
      view->ctx, static_cast<int>((attribute_count > 0 ? attribute_count : 1) * sizeof(inspector_attr_record*))));
  // The count has not been raised yet, so a record without lists stays out of all searches and its
  // slot is filled anew next time.
  if (r.lists == nullptr) return Fail(kPruliNoMemory);
  *out_index = s->count++;
  return 0;
}

// A view that names an element of a definition file (file#id) keeps no
// records of its own: its offsets map onto the definition view's, where the
// named element stands for the view's first element. Followed while the
// view found is again such a view.
svgml* FollowDefinition(svgml* view, uint32_t* offset) {
  // At most eight links are followed, which ends the search even if definitions name one another
  // in a circle.
  for (int depth = 0; depth < 8 && view != nullptr && view->record != nullptr; ++depth) {
    if (pruli_strchr(view->record->path, '#') == nullptr) break;
    uint32_t named = SVGML_NO_OFFSET;
    svgml* definitions = search_for_view_definition(view, view->record->path, &named);
    if (definitions == nullptr || definitions == view || definitions->record == nullptr) break;
    // No particular element was named, so the definition view's first element stands for this
    // view's first.
    if (named == SVGML_NO_OFFSET) named = definitions->first_offset;
    // Moves the offset by the distance between the two elements. With the view starting at 16 and
    // the named element at 240, offset 56 becomes 56 + 240 - 16 = 280. Zero and
    // INSPECTOR_NO_OFFSET mean no element and stay as they are.
    if (offset != nullptr && *offset != 0 && *offset != INSPECTOR_NO_OFFSET)
      *offset = *offset + named - view->first_offset;
    view = definitions;
  }
  return view;
}

// The view's own svgml record, the link not followed.
inspector_svgml_record* OwnSvgmlRecord(svgml* view) {
  // Returns null for a view that has no records yet. The pointer is good until AppendSvgmlRecord
  // grows the array or the view is freed.
  inspector* in = InspectorOf(view);
  if (in == nullptr || view->record == nullptr) return nullptr;
  for (uint32_t i = 0; i < in->count; ++i) {
    if (!in->records[i].freed && in->records[i].view == view) return &in->records[i];
  }
  return nullptr;
}

bool ElementRecordExists(svgml* view, uint32_t offset) {
  view = FollowDefinition(view, &offset);
  inspector_svgml_record* s = OwnSvgmlRecord(view);
  if (s == nullptr) return false;
  for (uint32_t i = s->count; i-- > 0;) {
    if (s->elements[i].offset == offset) return true;
  }
  return false;
}

// Gives a new element record its first history. The record must exist already, since
// update_inspector_offset looks it up by offset.
int InitializeAttributesFromXml(svgml* view, uint32_t offset, int line) {
  uint32_t element = get_xml_elem_handle(view, offset);
  if (element == 0) return Fail(kPruliInvalid);
  uint32_t handles[kMaxHandles];
  int count = 0;
  uint32_t attribute_count = get_svgml_attr_count(view, element);
  // The handle array is fixed, so at most 256 attributes of an element are read.
  int capacity = attribute_count < kMaxHandles ? static_cast<int>(attribute_count) : kMaxHandles;
  if (get_xml_elem_attribute_handles(view, element, handles, capacity, &count, 1) != 0) return Fail(kPruliInvalid);
  bool span = (get_xml_elem_tag_type(view, element) & kTagMask) == SVGML_TYPE_TSPAN;
  for (int i = 0; i < count; ++i) {
    if (xml_elem_attribute_handle_to_string(view, element, handles[i]) == nullptr) continue;
    if (is_xml_elem_attribute_undefined(view, element, handles[i])) continue;
    // The text content of a span is recorded from its text element: update_inspector_offset passes
    // such a change on to the spans.
    if (span && get_attribute_id(handles[i]) == kTextBufferId) continue;
    // "XML" matches none of the names Origin knows, so the entry gets the view's path and this
    // line as its origin. The result is not checked: one attribute that fails does not hold up the
    // rest.
    update_inspector_offset(view, element, handles[i], "XML", line, 0);
  }
  return 0;
}

// The origin text and kind of a change.
char* Origin(svgml* view, uint32_t attribute, const char* name, int line, uint32_t animation, int32_t* out_kind) {
  *out_kind = kInspectorKindXml;
  // Tested before the name, so this attribute reads "Widget definition" whoever made the change.
  // The kind stays kInspectorKindXml.
  if (get_attribute_id(attribute) == kDataSizeId) return CopyText(view->ctx, "Widget definition");
  if (name != nullptr && pruli_strcmp(name, "Animation") == 0 && animation != 0) {
    *out_kind = kInspectorKindAnimation;
    // An animation's origin is the place of the animation element in the markup. When that cannot
    // be found the null result makes update_inspector_offset drop the change.
    inspector_element_record* source = get_element_record_by_offset(view, animation, 0);
    int source_line = -1;
    const char* path = nullptr;
    if (source == nullptr || get_element_record_line_and_path(source, &source_line, &path) != 0) return nullptr;
    return Format(view->ctx, "%s:%d", path, source_line);
  }
  if (name != nullptr && pruli_strcmp(name, "Application") == 0) {
    *out_kind = kInspectorKindApplication;
    // Names the calling function where one can be found, and falls back to the plain word
    // otherwise. Different functions thus give different origins, and SkipSimilarChanges does not
    // fold their changes together.
    char function[80];
    if (find_pruliapi_caller_function_name(function, sizeof(function)) == 0 && function[0] != '\0') {
      return Format(view->ctx, "function '%s'", function);
    }
    return CopyText(view->ctx, "Application");
  }
  struct Named {
    const char* name;
    int32_t kind;
  };
  static const Named kNamed[] = {
      {"Widget", kInspectorKindWidget}, {"Localized", kInspectorKindLocalized}, {"Pipe", kInspectorKindPipe}};
  for (const Named& n : kNamed) {
    if (name != nullptr && pruli_strcmp(name, n.name) == 0) {
      *out_kind = n.kind;
      return CopyText(view->ctx, n.name);
    }
  }
  // Reached for "XML", for unknown names and for a null name.
  return Format(view->ctx, "%s:%d", PathOf(view), line);
}

bool SameOrigin(const inspector_attr_record* a, const inspector_attr_record* b) {
  // A missing origin equals nothing, not even another missing one, so such records are never
  // folded or taken for duplicates.
  return a->origin != nullptr && b->origin != nullptr && pruli_strcmp(a->origin, b->origin) == 0;
}

// Folds runs of like changes (kinds 2 and 3) into a skip marker before the
// new record is prepended.
int SkipSimilarChanges(gluecontext* ctx, inspector_attr_record** head, const inspector_attr_record* fresh) {
  // Animations and application code can change one attribute without end, so only these two kinds
  // are folded to keep the list short.
  if (fresh->kind != kInspectorKindAnimation && fresh->kind != kInspectorKindApplication) return 0;
  inspector_attr_record* at[kInspectorSkipRun + 1] = {};
  int position = 0;
  for (inspector_attr_record* r = *head; r != nullptr && position < kInspectorSkipRun; r = r->next, ++position) {
    at[position] = r;
    // A kind above kInspectorKindMarker is a marker, and the excess is the number of changes it
    // stands for. The record just before it is taken in: from A, B, marker of 3 comes A, marker of
    // 4, and B is freed.
    if (r->kind > kInspectorKindMarker) {
      // The marker is the newest entry, so there is no record before it to take in.
      if (position < 1) return 0;
      inspector_attr_record* folded = at[position - 1];
      r->kind += 1;
      if (position >= 2) {
        // Unlinks the folded record; when it was the head, the list now starts at the marker.
        at[position - 2]->next = r;
      } else {
        *head = r;
      }
      glueFreeMemory(ctx, folded->origin);
      glueFreeMemory(ctx, folded);
      return 0;
    }
    // One record of another kind or origin breaks the run, and the list stays as it is.
    if (r->kind != fresh->kind || !SameOrigin(r, fresh)) return 0;
  }
  if (position < kInspectorSkipRun) return 0;
  auto* marker = static_cast<inspector_attr_record*>(Zeroed(ctx, sizeof(inspector_attr_record)));
  if (marker == nullptr) return Fail(kPruliNoMemory);
  marker->origin = CopyText(ctx, fresh->origin);
  // The marker takes the place of one record, so its count starts at 1.
  marker->kind = kInspectorKindMarker + 1;
  marker->handle = fresh->handle;
  // The five newest records stay readable and the sixth gives way to the marker. Older ones remain
  // linked behind it.
  inspector_attr_record* replaced = at[5];
  marker->next = replaced->next;
  at[4]->next = marker;
  glueFreeMemory(ctx, replaced->origin);
  glueFreeMemory(ctx, replaced);
  return 0;
}

// Room in the destination for every list head of the source.
int GrowLists(gluecontext* ctx, inspector_element_record* r, uint32_t count) {
  // Lists are added, never taken away. The new heads must be nulled, since reallocated memory is
  // not cleared and every reader tests a head against null.
  if (count <= r->attribute_count) return 0;
  auto* grown = static_cast<inspector_attr_record**>(
      glueReallocMemory(ctx, kInspectorMemoryKind, r->lists, static_cast<int>(count * sizeof(inspector_attr_record*))));
  if (grown == nullptr) return Fail(kPruliNoMemory);
  for (uint32_t i = r->attribute_count; i < count; ++i) grown[i] = nullptr;
  r->lists = grown;
  r->attribute_count = count;
  return 0;
}

// A deep copy of one source list, appended (as the oldest) to the
// destination's list of the same index.
int CopySingleAttributeHistory(gluecontext* ctx, inspector_element_record* r, uint32_t index,
                               const inspector_attr_record* list) {
  if (index >= r->attribute_count) return Fail(kPruliInvalid);
  // Lists run from newest to oldest, so adding at the end makes the copied history older than what
  // the element already has.
  inspector_attr_record** tail = &r->lists[index];
  while (*tail != nullptr) tail = &(*tail)->next;
  for (const inspector_attr_record* a = list; a != nullptr; a = a->next) {
    auto* copy = static_cast<inspector_attr_record*>(Zeroed(ctx, sizeof(inspector_attr_record)));
    if (copy == nullptr) return Fail(kPruliNoMemory);
    *copy = *a;
    // The plain copy still points into the source list. Both pointers must be replaced before the
    // copy is linked, or two lists would share and later free the same memory.
    copy->next = nullptr;
    // A missing origin is copied as empty text, so null here means that memory ran out. Copies
    // linked before a failure stay in the list and are freed with it.
    copy->origin = CopyText(ctx, a->origin != nullptr ? a->origin : "");
    if (copy->origin == nullptr) {
      glueFreeMemory(ctx, copy);
      return Fail(kPruliNoMemory);
    }
    *tail = copy;
    tail = &copy->next;
  }
  return 0;
}

int CopyHistory(gluecontext* ctx, inspector_element_record* r, const inspector_element_record* source) {
  // The heads must be there first, because CopySingleAttributeHistory refuses an index beyond
  // them. The first failure ends the copy and is returned.
  int result = GrowLists(ctx, r, source->attribute_count);
  for (uint32_t i = 0; result == 0 && i < source->attribute_count; ++i) {
    if (source->lists[i] != nullptr) result = CopySingleAttributeHistory(ctx, r, i, source->lists[i]);
  }
  return result;
}

// What an instance takes of its definition's history: for a `usemask` its
// identity first, then these, then every widget-specific list.
const char* const kUsemaskHistory[] = {"id", "ns", "apply-style"};
const char* const kInstanceHistory[] = {"class",
                                        "type",
                                        "layer",
                                        "focusable",
                                        "pointer-events",
                                        "system-events",
                                        "script-events",
                                        "change-events",
                                        "animation-events",
                                        "shortcut",
                                        "cursor",
                                        "display",
                                        "visibility",
                                        "rendering-hint",
                                        "brightness",
                                        "opacity",
                                        "fill-opacity",
                                        "fill",
                                        "mask",
                                        "font-family",
                                        "font-roundness",
                                        "font-size",
                                        "font-weight",
                                        "font-width",
                                        "text-decoration",
                                        "min-font-size",
                                        "font-step-size",
                                        "line-increment",
                                        "text-transform",
                                        "x",
                                        "y",
                                        "width",
                                        "height",
                                        "overflow",
                                        "anchor",
                                        "viewport-fill",
                                        "mode",
                                        "value",
                                        "data-binding",
                                        "group",
                                        "filter",
                                        "aria-label"};
// The id that handles of widget-specific attributes share. It cannot tell them apart, so their
// lists are found by scanning, not by name.
constexpr uint32_t kWidgetAttributeId = 255;

// The named list's index in the source element: the standard attribute's
// id less one, checked against the element's lists.
int NamedIndex(const inspector_element_record* source, const char* name, uint32_t* out_index) {
  // The low byte of the parsed type is the id. An id of 0 is refused before the subtraction, which
  // would otherwise wrap.
  uint32_t id = parse_standard_attribute_type(name, pruli_strlen(name)) & 0xFF;
  if (id == 0 || id - 1 >= source->attribute_count) return Fail(kPruliInvalid);
  *out_index = id - 1;
  return 0;
}

int CopySelectedHistory(svgml* view, inspector_element_record* r, const inspector_element_record* source) {
  gluecontext* ctx = view->ctx;
  int result = GrowLists(ctx, r, source->attribute_count);
  if (result != 0) return result;
  auto copy_named = [&](const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
      uint32_t index = 0;
      int status = NamedIndex(source, names[i], &index);
      // A name the source has no list slot for ends the whole copy, while a slot with an empty
      // list is simply passed over. Of the copy's own errors only lack of memory is handed on.
      if (status != 0) return status;
      if (source->lists[index] != nullptr) {
        status = CopySingleAttributeHistory(ctx, r, index, source->lists[index]);
        if (status == kPruliNoMemory) return status;
      }
    }
    return 0;
  };
  // Decided by the tag of the element that receives the history, not by the source's.
  if ((r->tag_type & kTagMask) == SVGML_TYPE_USEMASK) {
    result = copy_named(kUsemaskHistory, static_cast<int>(sizeof(kUsemaskHistory) / sizeof(char*)));
    if (result != 0) return result;
  }
  result = copy_named(kInstanceHistory, static_cast<int>(sizeof(kInstanceHistory) / sizeof(char*)));
  if (result != 0) return result;
  for (uint32_t i = 0; i < source->attribute_count; ++i) {
    const inspector_attr_record* newest = source->lists[i];
    // The id is read from the newest entry's handle, since the list index says nothing about it.
    if (newest == nullptr || get_attribute_id(newest->handle) != kWidgetAttributeId) continue;
    result = CopySingleAttributeHistory(ctx, r, i, newest);
    if (result == kPruliNoMemory) return result;
  }
  return 0;
}

// --- Console ----------------------------------------------------------------

const char* TagOf(svgml* view, const inspector_element_record* r) {
  // Must come first: once an element is gone, its old offset may belong to another one, whose tag
  // would be shown instead.
  if (r->deleted) return "DELETED";
  uint32_t element = get_xml_elem_handle(view, r->offset);
  const char* tag = element != 0 ? svgml_elem_type_to_tag_name(view, element) : nullptr;
  return tag != nullptr ? tag : "(null)";
}

const char* AttributeName(svgml* view, const inspector_element_record* r, uint32_t index) {
  // Standard attributes are named by their index alone. Above that range the live element has to
  // be asked with the newest handle, so a deleted record or an empty list gives null, which
  // callers must handle.
  if (index < SVGML_ATTR_COUNT) return get_attr_name(static_cast<int>(index));
  inspector_attr_record* newest = r->lists[index];
  if (newest == nullptr || r->deleted) return nullptr;
  uint32_t element = get_xml_elem_handle(view, r->offset);
  return element != 0 ? xml_elem_attribute_handle_to_string(view, element, newest->handle) : nullptr;
}

const char* NewestId(const inspector_element_record* r) {
  // The head of the `id` list is the current id. An empty value counts as no id, and a deleted
  // element still answers with its last one.
  uint32_t index = IdAttributeIndex();
  if (index >= r->attribute_count || r->lists[index] == nullptr || r->lists[index]->value[0] == '\0') return nullptr;
  return r->lists[index]->value;
}

bool HasLiveReference(const inspector_element_record* r) {
  // A reference counts while its view still has records. After free_inspector_svgml has cleared
  // `reference_view`, the offset that is left no longer leads anywhere.
  if (r->reference_offset == 0 || r->reference_view == nullptr) return false;
  return get_svgml_record(r->reference_view) != nullptr;
}

// A text's span that holds no part of the text (no record is made for it).
bool IsUnusedSpan(const svgelement* element) {
  return (element->type & kTagMask) == SVGML_TYPE_TSPAN &&
         svgml_detail::Read16(element, kSpanBufferOffset) == kSpanUnused;
}

// --- JSON -------------------------------------------------------------------

struct Json {
  // Collects text and passes it to the writer in pieces. A piece may end in the middle of a token
  // or a character, so the receiver has to join the pieces before it parses them.
  inspector_json_writer* writer;
  char buffer[kInspectorJsonCapacity];
  int used = 0;
  // Open containers, innermost last, and whether a string is open.
  char open[16];
  // Push goes on counting beyond the size of `open` but stores nothing there. The writers below
  // nest four deep at most: object, elements, element, attributes.
  int depth = 0;
  bool in_string = false;
  // Tells Fail whether a comma must come before the "error" member.
  bool outer_has_member = false;

  // Does nothing on an empty buffer, so the writer is not called with zero bytes.
  void Deliver() {
    if (used > 0) writer->write(writer, buffer, used);
    used = 0;
    buffer[0] = '\0';
  }

  void Raw(const char* text, int length) {
    while (length > 0) {
      if (used >= kJsonDeliverAt) Deliver();
      // One byte is kept for the terminator. Since the buffer was emptied at three quarters, the
      // room is above zero and each round moves forward, so text longer than the whole buffer is
      // just split.
      int room = kInspectorJsonCapacity - 1 - used;
      int piece = length < room ? length : room;
      pruli_memcpy(buffer + used, text, piece);
      used += piece;
      buffer[used] = '\0';
      text += piece;
      length -= piece;
    }
  }
  void Raw(const char* text) { Raw(text, pruli_strlen(text)); }

  // A JSON string's contents: quotes, backslashes and control characters
  // escaped, bytes that are no UTF-8 written as U+FFFD.
  void Escaped(const char* text, int limit) {
    // Stops at the terminator or after `limit` bytes, whichever comes first.
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    int i = 0;
    while (i < limit && p[i] != 0) {
      uint8_t c = p[i];
      char piece[8];
      switch (c) {
        case '\b':
          Raw("\\b");
          ++i;
          continue;
        case '\t':
          Raw("\\t");
          ++i;
          continue;
        case '\n':
          Raw("\\n");
          ++i;
          continue;
        case '\f':
          Raw("\\f");
          ++i;
          continue;
        case '\r':
          Raw("\\r");
          ++i;
          continue;
        case '"':
          Raw("\\\"");
          ++i;
          continue;
        case '\\':
          Raw("\\\\");
          ++i;
          continue;
        default:
          break;
      }
      if (c < 0x20) {
        pruli_snprintf_without_locale(piece, sizeof(piece), "\\u%04x", static_cast<unsigned>(c));
        Raw(piece);
        ++i;
        continue;
      }
      // The sequence length by lead byte. 0x80 to 0xC1 and 0xF5 upwards cannot start a character
      // and give 0.
      int length = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
      bool whole = length > 0 && i + length <= limit;
      // The terminator does not have the form of a continuation byte, so a character cut short by
      // the end of the text stops here and nothing behind it is read.
      for (int k = 1; whole && k < length; ++k) whole = (p[i + k] & 0xC0) == 0x80;
      if (!whole) {
        // One replacement per bad byte, then on with the next. E2 82 followed by A gives two
        // replacements and then A, so the good character is kept.
        Raw("\\ufffd");
        ++i;
        continue;
      }
      Raw(text + i, length);
      i += length;
    }
  }
  void Escaped(const char* text) { Escaped(text != nullptr ? text : "(null)", 1 << 20); }

  void Push(char c) {
    if (depth < static_cast<int>(sizeof(open))) open[depth] = c;
    ++depth;
  }
  void Pop() {
    if (depth > 0) --depth;
  }

  // Ends whatever is open so that the text stays valid JSON, with an
  // "error" member in the outermost object.
  void Fail() {
    // An open string has to end first, or the brackets that follow would become part of it.
    if (in_string) Raw("\"");
    in_string = false;
    if (depth == 0) {
      Raw("{\"error\": \"");
      Raw(kNoData);
      Raw("\"}");
    } else {
      // Closes from the innermost outwards and leaves the outermost object open for the error.
      // With that object and its elements array open, this writes "]" and then the "error" member
      // with the last brace.
      while (depth > 1) {
        Raw(open[depth - 1] == '[' ? "]" : "}");
        --depth;
      }
      Raw(outer_has_member ? ", \"error\": \"" : "\"error\": \"");
      Raw(kNoData);
      Raw("\"}");
      depth = 0;
    }
    Deliver();
  }
};

bool SameLength(float a, float b) {
  if (a != a || b != b) return a != a && b != b;  // two NaNs are equal
  // Must come before the subtraction, because the difference of two equal infinities is NaN and
  // would fail the test below. Infinities of opposite sign do differ.
  if (a == b) return true;                        // infinities of one sign too
  float d = a - b;
  return d < 1e-5f && d > -1e-5f;
}

// The computed position or size of `x`, `y`, `width` and `height` when the
// stored length is no plain absolute value equal to it (out empty
// otherwise); false when the element or its length cannot be read.
bool ComputedValue(svgml* view, uint32_t offset, uint32_t index, char* out, int size) {
  out[0] = '\0';
  // Turns the list index back into an attribute id. Attributes other than these four return true
  // with empty text, as they have nothing to compute.
  uint32_t id = index + 1;
  const bool position = id == 124 || id == 129;
  if (!position && id != 122 && id != 58) return true;
  uint32_t element = get_xml_elem_handle(view, offset);
  svgelement* record = element != 0 ? get_svgml_elem_pointer(view, offset) : nullptr;
  if (record == nullptr) return false;
  int values[4] = {};
  if (get_elem_position_and_size(view, offset, &values[0], &values[1], &values[2], &values[3]) != 0) return false;
  int v = id == 124 ? values[0] : id == 129 ? values[1] : id == 122 ? values[2] : values[3];
  // The handle serves to find where the element stores this length, so that the stored form can be
  // compared with the laid-out one.
  uint32_t handle = create_xml_elem_attribute_handle_from_string(view, element, get_attr_name(static_cast<int>(index)),
                                                                 pruli_strlen(get_attr_name(static_cast<int>(index))));
  uint32_t datatype = 0;
  uint32_t at = handle != 0 ? get_attr_offset(view, record, handle, &datatype) : SVGML_NO_ATTR_OFFSET;
  if (at == SVGML_NO_ATTR_OFFSET || (datatype >> 8) != SVGML_FIELD_LENGTH) return false;
  svgml_length length;
  // Copied out as bytes, as the position inside the element need not suit the alignment of the
  // structure.
  pruli_memcpy(&length, reinterpret_cast<const uint8_t*>(record) + at, sizeof(length));
  if (v > 32767 || v < -32767) debugbreak(__FILE__, __LINE__);
  // A stored absolute 40 with no percent part and a result of 40 adds nothing. A stored 50 percent
  // that comes to 200 pixels gives " (200px)", and for a position the text also names the
  // coordinate space.
  bool plain = (length.flags & 0x3u) == 0 && SameLength(length.percent, 0.0f) &&
               SameLength(length.absolute, static_cast<float>(v));
  if (!plain) {
    pruli_snprintf_without_locale(out, static_cast<size_t>(size),
                                  position ? " (%dpx in screen coordinate space)" : " (%dpx)", v);
  }
  return true;
}

int WriteRecordJson(Json& j, const inspector_attr_record* a, const char* computed) {
  // The excess over kInspectorKindMarker is the number of folded changes: three above it reads
  // "Skipped 3 similar changes from: " and the origin. A marker has no value of its own to print.
  if (a->kind > kInspectorKindMarker) {
    char count[16];
    pruli_snprintf_without_locale(count, sizeof(count), "%d", static_cast<int>(a->kind - kInspectorKindMarker));
    j.Raw("{\"value\": \"Skipped ");
    j.Raw(count);
    j.Raw(" similar changes from: ");
    j.Escaped(a->origin);
    j.Raw("\", \"source\": \"");
    j.Escaped(a->origin);
    j.Raw("\"}");
    return 0;
  }
  j.Raw("{\"value\": \"");
  j.in_string = true;
  // The limit is the size of the value array, so reading ends there at the latest.
  j.Escaped(a->value, kInspectorValueSize);
  if (computed != nullptr) j.Escaped(computed);
  j.in_string = false;
  j.Raw("\", \"source\": \"");
  j.Escaped(a->origin);
  j.Raw("\"}");
  return 0;
}

int WriteElementJson(Json& j, svgml* view, const inspector_element_record* r) {
  int line = -1;
  const char* path = nullptr;
  if (get_element_record_line_and_path(r, &line, &path) != 0) return kPruliInvalid;
  uint32_t parent = INSPECTOR_NO_OFFSET;
  uint32_t number = 0;
  // A deleted record has no live element to read, so its parent stays INSPECTOR_NO_OFFSET and its
  // number 0.
  if (!r->deleted) {
    const svgelement* element = get_svgml_elem_pointer(view, r->offset);
    if (element == nullptr) return kPruliInvalid;
    parent = element->parent;
    number = element->number;
  }
  char numbers[64];
  j.Raw("{\"name\": \"");
  j.Escaped(TagOf(view, r));
  pruli_snprintf_without_locale(numbers, sizeof(numbers),
                                "\", \"offset\": \"%d\", \"owner_offset\": \"%d\",\"path\": \"",
                                static_cast<int>(r->offset), static_cast<int>(static_cast<int32_t>(parent)));
  j.Raw(numbers);
  j.Escaped(path);
  pruli_snprintf_without_locale(numbers, sizeof(numbers), "\",\"line\": \"%d\", \"attributes\": [", line);
  j.Raw(numbers);
  // The brackets themselves are already in the text above; the two calls only tell Fail what is
  // open.
  j.Push('{');
  j.Push('[');
  pruli_snprintf_without_locale(numbers, sizeof(numbers), "%u", static_cast<unsigned>(number));
  // This entry is written for each element, deleted ones too. The loop can therefore put a comma
  // before each attribute without asking whether it is the first.
  j.Raw("{\"name\": \"ein\", \"history\": [{\"value\": \"");
  j.Raw(numbers);
  j.Raw("\", \"source\": \"\"}]}");
  for (uint32_t i = 0; i < r->attribute_count; ++i) {
    if (r->lists[i] == nullptr) continue;
    const char* name = AttributeName(view, r, i);
    if (name == nullptr) continue;
    j.Raw(", {\"name\": \"");
    j.Escaped(name);
    j.Raw("\", \"history\": [");
    bool first = true;
    for (const inspector_attr_record* a = r->lists[i]; a != nullptr; a = a->next) {
      if (!first) j.Raw(", ");
      char computed[64] = "";
      // The layout knows the present state alone, so the computed text goes with the newest entry.
      // Older entries, markers, deleted elements and style elements get none.
      if (first && !r->deleted && (r->tag_type & kTagMask) != SVGML_TYPE_STYLE && a->kind <= kInspectorKindMarker &&
          !ComputedValue(view, r->offset, i, computed, sizeof(computed))) {
        return kPruliInvalid;
      }
      first = false;
      if (WriteRecordJson(j, a, computed[0] != '\0' ? computed : nullptr) != 0) return kPruliInvalid;
    }
    j.Raw("]}");
  }
  j.Raw("]}");
  // Both brackets were closed by the text above. The early returns skip these calls on purpose, so
  // that Fail still sees the levels as open.
  j.Pop();
  j.Pop();
  return 0;
}

void UrlEncode(char* out, int size, const char* text) {
  int at = 0;
  // A byte may need three characters, and the terminator one more. Text that no longer fits is cut
  // between bytes, not inside an escape. Slashes stay as they are, and a space becomes %20.
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0 && at + 4 < size; ++p) {
    uint8_t c = *p;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      out[at++] = static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out[at++] = '%';
      out[at++] = kHex[c >> 4];
      out[at++] = kHex[c & 15];
    }
  }
  out[at] = '\0';
}

}  // namespace

extern "C" {

// --- Lifetime ----------------------------------------------------------------

void* create_inspector(gluecontext* ctx) {
  if (ctx == nullptr) {
    Fail(kPruliInvalid);
    return nullptr;
  }
  auto* in = static_cast<inspector*>(Zeroed(ctx, sizeof(inspector)));
  if (in == nullptr) {
    Fail(kPruliNoMemory);
    return nullptr;
  }
  in->ctx = ctx;
  // Room for one view from the start, so the first AppendSvgmlRecord needs no reallocation.
  in->capacity = 1;
  in->records = static_cast<inspector_svgml_record*>(Zeroed(ctx, sizeof(inspector_svgml_record)));
  if (in->records == nullptr) {
    glueFreeMemory(ctx, in);
    Fail(kPruliNoMemory);
    return nullptr;
  }
  ClearSelection(in);
  // Called for its effect: it builds the shared highlight and its mutex now instead of at the
  // first use.
  TheHighlight();
  return in;
}

int enable_inspector(gluecontext* ctx, int on) {
  inspector* in = InspectorOf(ctx);
  if (in == nullptr) return Fail(kPruliInvalid);
  // Any non-zero value is stored as 1, because is_inspector_enabled compares with exactly 1.
  in->enabled = on != 0 ? 1 : 0;
  return 0;
}

int is_inspector_enabled(gluecontext* ctx) {
  inspector* in = InspectorOf(ctx);
  return in != nullptr && in->enabled == 1 ? 1 : 0;
}

void delete_inspector(gluecontext* ctx, void* block) {
  if (ctx == nullptr || block == nullptr) {
    Fail(kPruliInvalid);
    return;
  }
  auto* in = static_cast<inspector*>(block);
  // The contents go first, while the array that leads to them still exists.
  for (uint32_t i = 0; i < in->count; ++i) FreeSvgmlRecord(ctx, &in->records[i]);
  {
    Highlight& h = TheHighlight();
    HighlightLock lock(h);
    // The highlight may belong to another context, whose arrays must stay.
    if (h.owner == ctx) ResetHighlightLocked(h);
  }
  glueFreeMemory(ctx, in->records);
  glueFreeMemory(ctx, in);
}

int free_inspector_svgml(svgml* view) {
  inspector* in = InspectorOf(view);
  // A context without an inspector has nothing to free; that is a success and is not reported.
  if (in == nullptr) return 0;
  // Both selections are dropped whichever view they name, as is the highlight of any view of this
  // context.
  ClearSelection(in);
  in->mouse_selected_view = nullptr;
  {
    Highlight& h = TheHighlight();
    HighlightLock lock(h);
    if (h.owner == nullptr || h.owner == view->ctx) ResetHighlightLocked(h);
  }
  for (uint32_t i = 0; i < in->count; ++i) {
    inspector_svgml_record& s = in->records[i];
    // Records that refer to the view lose the reference (no dangling view).
    for (uint32_t e = 0; e < s.count; ++e) {
      // The offset stays in place while the view becomes null. get_element_record_line_and_path
      // recognises that pair and answers with kNoData instead of a path.
      if (s.elements[e].reference_view == view) s.elements[e].reference_view = nullptr;
    }
  }
  for (uint32_t i = 0; i < in->count; ++i) {
    inspector_svgml_record& s = in->records[i];
    if (s.freed || s.view != view) continue;
    FreeSvgmlRecord(view->ctx, &s);
    // The slot stays in the array, so the other records keep their places. The mark must be set
    // after the clearing, and lets AppendSvgmlRecord take the slot again.
    pruli_memset(&s, 0, sizeof(s));
    s.freed = 1;
  }
  return 0;
}

// --- Queries ------------------------------------------------------------------

inspector_svgml_record* get_svgml_record(svgml* view) { return OwnSvgmlRecord(FollowDefinition(view, nullptr)); }

inspector_element_record* get_element_record_by_offset(svgml* view, uint32_t offset, int include_deleted) {
  if (offset == INSPECTOR_NO_OFFSET) {
    Fail(kPruliInvalid);
    return nullptr;
  }
  // Callers pass offsets of their own view; the records are keyed by the offset in the view that
  // defines the element.
  view = FollowDefinition(view, &offset);
  inspector_svgml_record* s = OwnSvgmlRecord(view);
  if (s == nullptr) return nullptr;
  inspector_element_record* deleted = nullptr;
  for (uint32_t i = 0; i < s->count; ++i) {
    inspector_element_record* r = &s->elements[i];
    if (r->offset != offset) continue;
    // Several records can have the same offset once elements were deleted. The live one wins
    // wherever it stands; a deleted one is returned only on request and only when no live one
    // exists.
    if (!r->deleted) return r;
    deleted = r;
  }
  return include_deleted ? deleted : nullptr;
}

int get_element_record_line_and_path(const inspector_element_record* record, int* out_line, const char** out_path) {
  if (record == nullptr || out_line == nullptr || out_path == nullptr) return Fail(kPruliInvalid);
  // Without a reference the element was read from markup itself, so its own line and path are
  // right.
  if (record->reference_offset == 0) {
    *out_line = record->line;
    *out_path = record->path;
    return 0;
  }
  // The source view is gone. The element's own line is given, which is -1 for copied elements and
  // spans, together with a text in place of the path.
  if (!HasLiveReference(record)) {
    *out_line = record->line;
    *out_path = kNoData;
    return 0;
  }
  // Deleted records are accepted here: a source element that was removed still tells where the
  // markup came from.
  const inspector_element_record* at =
      get_element_record_by_offset(record->reference_view, record->reference_offset, 1);
  if (at == nullptr) return Fail(kPruliInvalid);
  for (int guard = 0; guard < 64 && HasLiveReference(at); ++guard) {
    const inspector_element_record* next = get_element_record_by_offset(at->reference_view, at->reference_offset, 1);
    if (next == nullptr) break;
    at = next;
  }
  if (at->line < 0) return Fail(kPruliInvalid);
  *out_line = at->line;
  *out_path = at->path;
  return 0;
}

int get_inspector_element_line_and_path_from_offset(svgml* view, uint32_t offset, int* out_line,
                                                    const char** out_path) {
  if (view == nullptr || out_line == nullptr || out_path == nullptr) return Fail(kPruliInvalid);
  *out_line = -1;
  *out_path = nullptr;
  inspector_element_record* r = get_element_record_by_offset(view, offset, 0);
  // An element without a record is no error here: the caller gets 0 with line -1 and a null path,
  // and must test for them.
  if (r == nullptr) return 0;
  return get_element_record_line_and_path(r, out_line, out_path);
}

// --- Recording ----------------------------------------------------------------

int save_inspector_element(svgml* view, uint32_t offset, int line) {
  inspector* in = InspectorOf(view);
  // Negative lines are refused because -1 marks records that take their place from a reference.
  if (in == nullptr || view->record == nullptr || line < 0 || offset == 0 || offset == INSPECTOR_NO_OFFSET) {
    return Fail(kPruliInvalid);
  }
  // Saving an element a second time changes nothing and keeps its history.
  if (ElementRecordExists(view, offset)) return 0;
  // Two offsets are in use from here on: `offset` finds the live element in `view`, `home_offset`
  // is the key of the record in the defining view.
  uint32_t home_offset = offset;
  svgml* home = FollowDefinition(view, &home_offset);
  inspector_svgml_record* s = OwnSvgmlRecord(home);
  if (s == nullptr) {
    int result = AppendSvgmlRecord(in, home, &s);
    if (result != 0) return result;
  }
  uint32_t element = get_xml_elem_handle(view, offset);
  if (element == 0) return Fail(kPruliInvalid);
  uint32_t index = 0;
  int result = AppendElementRecord(home, s, home_offset, line, get_xml_elem_tag_type(view, element) & kTagMask,
                                   get_svgml_attr_count(view, element), &index);
  if (result != 0) return result;
  // Comes last, since each initial value is stored through a lookup of the record just appended.
  return InitializeAttributesFromXml(view, offset, line);
}

int add_inspector_tspan(svgml* view, uint32_t text_offset, uint32_t span_offset) {
  if (view == nullptr || view->record == nullptr || text_offset == 0 || span_offset == 0 ||
      text_offset == INSPECTOR_NO_OFFSET || span_offset == INSPECTOR_NO_OFFSET) {
    return Fail(kPruliInvalid);
  }
  uint32_t home_text = text_offset;
  uint32_t home_span = span_offset;
  svgml* home = FollowDefinition(view, &home_text);
  // Called for the translated offset alone; the view it finds is the same as for the text.
  FollowDefinition(view, &home_span);
  inspector_svgml_record* s = OwnSvgmlRecord(home);
  // The text must have been saved before its spans, as no view record is created here.
  if (s == nullptr) return Fail(kPruliInvalid);
  if (ElementRecordExists(view, span_offset)) return 0;
  uint32_t element = get_xml_elem_handle(view, span_offset);
  if (element == 0) return Fail(kPruliInvalid);
  uint32_t index = 0;
  int result = AppendElementRecord(home, s, home_span, -1, get_xml_elem_tag_type(view, element) & kTagMask,
                                   get_svgml_attr_count(view, element), &index);
  if (result != 0) return result;
  // A span has no line of its own. The reference to its text supplies line and path later, which
  // is why -1 was stored above.
  s->elements[index].reference_view = home;
  s->elements[index].reference_offset = home_text;
  return InitializeAttributesFromXml(view, span_offset, -1);
}

int copy_inspector_element(svgml* view, svgml* source_view, uint32_t offset, uint32_t source_offset) {
  if (view == nullptr || view->record == nullptr || source_view == nullptr) return Fail(kPruliInvalid);
  uint32_t home_offset = offset;
  svgml* home = FollowDefinition(view, &home_offset);
  uint32_t home_source_offset = source_offset;
  svgml* home_source = FollowDefinition(source_view, &home_source_offset);
  inspector_svgml_record* s = OwnSvgmlRecord(home);
  if (s == nullptr || OwnSvgmlRecord(home_source) == nullptr) return Fail(kPruliInvalid);
  inspector_element_record* source = get_element_record_by_offset(source_view, source_offset, 0);
  if (source == nullptr) return Fail(kPruliInvalid);
  // Source and target are the same element, so there is nothing to copy.
  if (home_source == home && source->offset == home_offset) return 0;
  // Read out before the append: when both elements are in one view, growing the array moves the
  // source record and leaves `source` pointing at freed memory.
  uint32_t tag = source->tag_type;
  uint32_t count = source->attribute_count;
  uint32_t index = 0;
  int result = AppendElementRecord(home, s, home_offset, -1, tag, count, &index);
  if (result != 0) return result;
  s->elements[index].reference_view = home_source;
  s->elements[index].reference_offset = home_source_offset;
  // Into the new record: the element's offset may have a record already.
  source = get_element_record_by_offset(source_view, source_offset, 0);
  if (source == nullptr) return Fail(kPruliInvalid);
  return CopyHistory(view->ctx, &s->elements[index], source);
}

int update_inspector_element_type(svgml* view, uint32_t offset) {
  inspector_element_record* r = view != nullptr ? get_element_record_by_offset(view, offset, 0) : nullptr;
  uint32_t element = r != nullptr ? get_xml_elem_handle(view, offset) : 0;
  if (element == 0) return Fail(kPruliInvalid);
  // The tag alone is replaced. The history stays, so changes made under the former type remain
  // listed.
  r->tag_type = get_xml_elem_tag_type(view, element) & kTagMask;
  return 0;
}

int update_inspector_offset(svgml* view, uint32_t element, uint32_t attribute, const char* origin, int line,
                            uint32_t animation_offset) {
  if (view == nullptr || element == 0 || attribute == 0 || view->record == nullptr) return Fail(kPruliInvalid);
  // Reports success although nothing is stored, as skipping such views is intended.
  if ((view->state_flags & kNotRecordedStates) != 0 && (view->state_flags & kRecordedAnyway) == 0) return 0;
  uint32_t offset = get_xml_elem_offset(view, element);
  if (offset == 0 || offset == INSPECTOR_NO_OFFSET) return Fail(kPruliInvalid);
  // An element has to be saved or copied before its changes can be recorded; this function creates
  // no element record.
  inspector_element_record* r = get_element_record_by_offset(view, offset, 0);
  if (r == nullptr) return Fail(kPruliInvalid);
  uint32_t index = 0;
  int result = get_inspector_attr_index(view, element, attribute, &index);
  if (result != 0) return Fail(result);
  if (get_attribute_id(attribute) == kTextBufferId) {
    svgelement* child = nullptr;
    // A change of text content is entered for each span as well. The first span that holds no text
    // ends the walk.
    for (uint32_t span = get_next_tspan_elem(view, element, 0, &child); span != 0;
         span = get_next_tspan_elem(view, element, span, &child)) {
      if (child == nullptr || svgml_detail::Read16(child, kSpanBufferOffset) == kSpanUnused) break;
      uint32_t span_attribute = create_xml_elem_attribute_handle(view, span, attribute);
      if (span_attribute != 0) {
        result = update_inspector_offset(view, span, span_attribute, origin, line, animation_offset);
        if (result != 0) return result;
      }
    }
    // The recursive calls ran in between, so the record is looked up again before use.
    r = get_element_record_by_offset(view, offset, 0);
    if (r == nullptr) return Fail(kPruliInvalid);
  }
  auto* fresh = static_cast<inspector_attr_record*>(Zeroed(view->ctx, sizeof(inspector_attr_record)));
  if (fresh == nullptr) return Fail(kPruliNoMemory);
  result = get_xml_elem_attribute_as_string(view, element, attribute, fresh->value, kInspectorValueSize - 1);
  if (result == kPruliTooLarge) {
    // The reader writes nothing into a buffer too small: read the whole
    // text and keep its first whole characters.
    char whole[1024];
    const char* text = whole;
    whole[0] = '\0';
    if (get_xml_elem_attribute_as_string(view, element, attribute, whole, sizeof(whole)) != 0) {
      void* raw = nullptr;
      uint32_t size = 0;
      // Even the larger buffer was too small. Text content can be read in place; any other
      // attribute leaves an empty text and is shown as "..." alone.
      text = get_attribute_id(attribute) == kTextBufferId &&
                     get_xml_elem_attribute(view, element, attribute, &raw, &size, nullptr) == 0 && raw != nullptr
                 ? static_cast<const char*>(raw)
                 : "";
    }
    // Four bytes beyond the cut are enough to tell that the value is longer, without measuring all
    // of it.
    int length = pruli_strnlen(text, kValueCut + 4);
    // One byte beyond the cut is copied, since CharacterBoundary has to look at it. For 300 plain
    // letters the length here is 128, 125 bytes are copied, the cut is at 124, and "..." with its
    // terminator fills bytes 124 to 127.
    pruli_memcpy(fresh->value, text, length < kValueCut + 1 ? length : kValueCut + 1);
    int cut = length > kValueCut ? CharacterBoundary(fresh->value, kValueCut) : length;
    pruli_memcpy(fresh->value + cut, "...", 4);
  } else if (result != 0) {
    glueFreeMemory(view->ctx, fresh);
    return result;
  }
  fresh->value[kInspectorValueSize - 1] = '\0';
  fresh->origin = Origin(view, attribute, origin, line, animation_offset, &fresh->kind);
  // Without an origin the change is not recorded at all.
  if (fresh->origin == nullptr) {
    glueFreeMemory(view->ctx, fresh);
    return Fail(kPruliInvalid);
  }
  fresh->handle = attribute;
  if (index >= r->attribute_count) {
    // Frees value and origin in one go; the record is not linked yet, so the list ends with it.
    FreeList(view->ctx, fresh);
    return Fail(kPruliInvalid);
  }
  // Must run before the new record is linked, since it compares that record with those already
  // there. The result is not used: if no marker could be made, the change is still stored, only
  // unfolded.
  SkipSimilarChanges(view->ctx, &r->lists[index], fresh);
  fresh->next = r->lists[index];
  r->lists[index] = fresh;
  return 0;
}

int update_all_inspector_elements(svgml* view, const char* origin) {
  if (view == nullptr || view->record == nullptr) return Fail(kPruliInvalid);
  for (uint32_t element = get_first_xml_elem(view, 0); element != 0; element = get_next_xml_elem(view, 1, 0, element)) {
    uint32_t offset = get_xml_elem_offset(view, element);
    inspector_element_record* r =
        offset != 0 && offset != INSPECTOR_NO_OFFSET ? get_element_record_by_offset(view, offset, 0) : nullptr;
    if (r == nullptr) {
      // A span that holds no part of its text never gets a record.
      const svgelement* record = offset != 0 ? get_svgml_elem_pointer(view, offset) : nullptr;
      if (record != nullptr && IsUnusedSpan(record)) continue;
      return Fail(kPruliInvalid);
    }
    uint32_t handles[kMaxHandles];
    int count = 0;
    uint32_t attribute_count = get_svgml_attr_count(view, element);
    int capacity = attribute_count < kMaxHandles ? static_cast<int>(attribute_count) : kMaxHandles;
    if (get_xml_elem_attribute_handles(view, element, handles, capacity, &count, 1) != 0) return Fail(kPruliInvalid);
    for (int i = 0; i < count; ++i) {
      if (xml_elem_attribute_handle_to_string(view, element, handles[i]) == nullptr) continue;
      uint32_t index = 0;
      if (get_inspector_attr_index(view, element, handles[i], &index) != 0) continue;
      // The record may have moved (a span's record appended) since.
      r = get_element_record_by_offset(view, offset, 0);
      if (r == nullptr) return Fail(kPruliInvalid);
      // An undefined attribute without history is left out. One that had a value before is
      // recorded, so that the list shows when it was lost.
      bool listed = index < r->attribute_count && r->lists[index] != nullptr;
      if (!listed && is_xml_elem_attribute_undefined(view, element, handles[i])) continue;
      // Each attribute is recorded first and compared afterwards, because the text form of the
      // value is made in there.
      update_inspector_offset(view, element, handles[i], origin, 0, 0);
      r = get_element_record_by_offset(view, offset, 0);
      if (r == nullptr || index >= r->attribute_count) continue;
      // A change that only repeats the previous record is dropped.
      inspector_attr_record* newest = r->lists[index];
      if (newest != nullptr && newest->next != nullptr && newest->kind == newest->next->kind &&
          pruli_strcmp(newest->value, newest->next->value) == 0) {
        // Unlinks the new record and ends its own chain, so that FreeList takes this one and not
        // the history behind it.
        r->lists[index] = newest->next;
        newest->next = nullptr;
        FreeList(view->ctx, newest);
      }
    }
  }
  return 0;
}

int update_inspector_css(svgml* view, uint32_t element, uint32_t attribute, const char* value, svgml* style_view,
                         uint32_t style_element) {
  if (view == nullptr || element == 0 || attribute == 0 || value == nullptr || style_view == nullptr ||
      style_element == 0) {
    return Fail(kPruliInvalid);
  }
  inspector_element_record* r = get_element_record_by_offset(view, get_xml_elem_offset(view, element), 0);
  inspector_element_record* style =
      get_element_record_by_offset(style_view, get_xml_elem_offset(style_view, style_element), 0);
  if (r == nullptr || style == nullptr) return Fail(kPruliInvalid);
  uint32_t index = 0;
  if (get_inspector_attr_index(view, element, attribute, &index) != 0 || index >= r->attribute_count) {
    return Fail(kPruliInvalid);
  }
  auto* fresh = static_cast<inspector_attr_record*>(Zeroed(view->ctx, sizeof(inspector_attr_record)));
  if (fresh == nullptr) return Fail(kPruliNoMemory);
  pruli_strlcpy(fresh->value, value, kInspectorValueSize);
  // The copy above cuts at a byte count and may have split the last character.
  TrimIncomplete(fresh->value);
  fresh->kind = kInspectorKindCss;
  fresh->handle = attribute;
  // Uses the style element's own path and line; references are not followed here.
  fresh->origin = Format(view->ctx, "%s:%d", style->path, static_cast<int>(style->line));
  if (fresh->origin == nullptr) {
    glueFreeMemory(view->ctx, fresh);
    return Fail(kPruliNoMemory);
  }
  inspector_attr_record** link = &r->lists[index];
  // A rule that is already listed with the same value and origin is not entered twice. After a
  // class change the rules are applied anew and must appear again, so the test is left out then.
  if (!r->css_cleared) {
    for (inspector_attr_record* a = *link; a != nullptr; a = a->next) {
      if (a->kind == kInspectorKindCss && pruli_strcmp(a->value, fresh->value) == 0 && SameOrigin(a, fresh)) {
        FreeList(view->ctx, fresh);
        return 0;
      }
    }
  }
  // Styles applied after a class change belong just before its entry, which makes them newer than
  // it. From change, X the styles A and B give A, B, change, X. Without such an entry, or outside
  // a class change, a style goes to the end as the oldest.
  if (r->css_cleared && *link != nullptr) {
    inspector_attr_record** before = link;
    while (*before != nullptr && (*before)->kind != kInspectorKindClassChange) before = &(*before)->next;
    if (*before != nullptr)
      link = before;
    else
      while (*link != nullptr) link = &(*link)->next;
  } else {
    while (*link != nullptr) link = &(*link)->next;
  }
  // `link` is the pointer to be changed, be it the list head or some `next`, so one insertion
  // serves the front, the middle and the end.
  fresh->next = *link;
  *link = fresh;
  return 0;
}

int reapply_inspector_css_attribute(svgml* view, uint32_t element, uint32_t attribute, int done) {
  inspector_element_record* r =
      view != nullptr ? get_element_record_by_offset(view, get_xml_elem_offset(view, element), 0) : nullptr;
  if (r == nullptr) return Fail(kPruliInvalid);
  // The closing call ends the phase for the whole element, so `attribute` may be 0 here.
  if (done) {
    r->css_cleared = 0;
    return 0;
  }
  if (attribute == 0) return Fail(kPruliInvalid);
  uint32_t index = 0;
  if (get_inspector_attr_index(view, element, attribute, &index) != 0 || index >= r->attribute_count) {
    return Fail(kPruliInvalid);
  }
  // While this is set, update_inspector_css accepts repeated rules and places them before the
  // entry made below. It stays set until the call with `done`.
  r->css_cleared = 1;
  auto* fresh = static_cast<inspector_attr_record*>(Zeroed(view->ctx, sizeof(inspector_attr_record)));
  if (fresh == nullptr) return Fail(kPruliNoMemory);
  pruli_strlcpy(fresh->value, "undefined", kInspectorValueSize);
  // This kind is what update_inspector_css searches for as the insertion point.
  fresh->kind = kInspectorKindClassChange;
  fresh->handle = attribute;
  fresh->origin = CopyText(view->ctx, "'css styles cleared by class change'");
  if (fresh->origin == nullptr) {
    glueFreeMemory(view->ctx, fresh);
    return Fail(kPruliNoMemory);
  }
  fresh->next = r->lists[index];
  r->lists[index] = fresh;
  return 0;
}

int copy_inspector_attribute_history(svgml* view, svgml* source_view, uint32_t offset, uint32_t source_offset,
                                     int selective) {
  inspector_element_record* r = view != nullptr ? get_element_record_by_offset(view, offset, 0) : nullptr;
  inspector_element_record* source =
      source_view != nullptr ? get_element_record_by_offset(source_view, source_offset, 0) : nullptr;
  if (r == nullptr || source == nullptr) return Fail(kPruliInvalid);
  if (r == source) return 0;  // a list copied onto itself would never end
  // An instance takes a chosen part of its definition's history; otherwise all lists are copied.
  if (selective) return CopySelectedHistory(view, r, source);
  return CopyHistory(view->ctx, r, source);
}

void adjust_inspector_offsets(svgml* view, uint32_t start, uint32_t end_limit, int32_t delta) {
  if (delta == 0) return;
  if (view == nullptr || start == INSPECTOR_NO_OFFSET) {
    Fail(kPruliInvalid);
    return;
  }
  auto shift = [&](uint32_t* offset, int32_t* deleted) {
    // Offsets at or beyond `end_limit` lie outside the part that moves and stay, as do the two
    // values that mean no element.
    uint32_t o = *offset;
    if (o == 0 || o == INSPECTOR_NO_OFFSET || o >= end_limit) return;
    if (delta < 0) {
      // Widened before the sign is changed, since the lowest 32-bit number has no positive
      // counterpart.
      uint32_t removed = static_cast<uint32_t>(-static_cast<int64_t>(delta));
      // With start 100 and delta -40, an element at 120 lay in the removed range: it is marked
      // deleted and keeps its offset. One at 160 moves down to 120. With delta +40, one at 100
      // moves up to 140.
      if (o >= start && o < start + removed) {
        *deleted = 1;
      } else if (o >= start + removed) {
        *offset = o - removed;
      }
    } else if (o >= start) {
      *offset = o + static_cast<uint32_t>(delta);
    }
  };
  inspector* in = InspectorOf(view);
  if (in == nullptr) return;
  // All views are searched, because elements elsewhere may refer to an element of this view, and
  // their references have to move with it.
  for (uint32_t i = 0; i < in->count; ++i) {
    inspector_svgml_record& s = in->records[i];
    if (s.freed) continue;
    for (uint32_t e = 0; e < s.count; ++e) {
      inspector_element_record& r = s.elements[e];
      if (s.view == view) shift(&r.offset, &r.deleted);
      if (r.reference_view == view) shift(&r.reference_offset, &r.reference_deleted);
    }
  }
}

// --- Highlight ----------------------------------------------------------------

int is_inspector_highlight_offset(svgml* view, uint32_t offset) {
  inspector* in = InspectorOf(view);
  // The comma reports the error and still returns 0, as callers read the result as yes or no.
  if (in == nullptr) return Fail(kPruliInvalid), 0;
  if (in->selected_view == nullptr || in->selected_offset == INSPECTOR_NO_OFFSET) return 0;
  auto hidden = [](svgml* v) {
    return (v->state_flags & kNotRecordedStates) != 0 && (v->state_flags & kRecordedAnyway) == 0;
  };
  if (hidden(view) || hidden(in->selected_view)) return 0;
  inspector_element_record* r = get_element_record_by_offset(view, offset, 0);
  if (r == nullptr) return 0;
  // `r->offset` is compared rather than `offset`, since the selection stores the offset found in a
  // record.
  if (view == in->selected_view && r->offset == in->selected_offset && r->tag_type != SVGML_TYPE_USEMASK) return 1;
  // The element was copied from the selected one, so it is shown along with it.
  if (r->reference_offset == in->selected_offset && r->reference_view == in->selected_view) return 1;
  if (HasLiveReference(r) && !r->reference_deleted && r->reference_view == in->selected_view) {
    svgml* source = r->reference_view;
    const svgelement* element = get_svgml_elem_pointer(source, r->reference_offset);
    // Climbs from the source element to see whether the selection is a symbol around it; selecting
    // a symbol thus highlights what was made from its contents. The climb stops when the offset
    // leaves the source view's own range.
    for (uint32_t at = element != nullptr ? element->parent : INSPECTOR_NO_OFFSET;
         at != INSPECTOR_NO_OFFSET && at >= source->first_offset && at < source->end_offset;) {
      const svgelement* ancestor = get_svgml_elem_pointer(source, at);
      if (ancestor == nullptr) return Fail(kPruliInvalid), 0;
      if (at == in->selected_offset && (ancestor->type & kTagMask) == SVGML_TYPE_SYMBOL) return 1;
      at = ancestor->parent;
    }
  }
  return 0;
}

int add_inspector_highlight(svgml* view, const float* rectangle, const void* matrix, int matrix_size) {
  if (view == nullptr || rectangle == nullptr || matrix == nullptr || matrix_size <= 0) return Fail(kPruliInvalid);
  Highlight& h = TheHighlight();
  HighlightLock lock(h);
  // The arrays hold the highlights of one view with one matrix size. An entry that differs in
  // either discards what was collected and starts over.
  if (h.view != view || h.matrix_size != matrix_size) {
    ResetHighlightLocked(h);
    h.view = view;
    h.owner = view->ctx;
    h.matrix_size = matrix_size;
  }
  if (h.count == h.capacity) {
    int capacity = h.capacity + 1;
    auto* rectangles = static_cast<float*>(
        glueReallocMemory(h.owner, kInspectorMemoryKind, h.rectangles, capacity * 4 * static_cast<int>(sizeof(float))));
    if (rectangles == nullptr) return Fail(kPruliNoMemory);
    h.rectangles = rectangles;
    auto* matrices =
        static_cast<uint8_t*>(glueReallocMemory(h.owner, kInspectorMemoryKind, h.matrices, capacity * matrix_size));
    if (matrices == nullptr) return Fail(kPruliNoMemory);
    h.matrices = matrices;
    h.capacity = capacity;
  }
  pruli_memcpy(h.rectangles + 4 * h.count, rectangle, 4 * static_cast<int>(sizeof(float)));
  pruli_memcpy(h.matrices + h.count * matrix_size, matrix, matrix_size);
  ++h.count;
  return 0;
}

int get_inspector_svgml_highlight(float* rectangles, int capacity, int* out_count) {
  Highlight& h = TheHighlight();
  HighlightLock lock(h);
  // Copies what fits, while `out_count` gets the full number, so a caller can tell that its array
  // was too small.
  int count = h.count < capacity ? h.count : capacity;
  if (rectangles != nullptr && count > 0)
    pruli_memcpy(rectangles, h.rectangles, count * 4 * static_cast<int>(sizeof(float)));
  if (out_count != nullptr) *out_count = h.count;
  return 0;
}

int get_inspector_svgml_highlight_from(int first, float* rectangles, void* matrices, int matrix_size, int capacity,
                                       int* out_copied, int* out_count) {
  // Set before any return, so the caller reads 0 on each path that copies nothing.
  if (out_copied != nullptr) *out_copied = 0;
  if (first < 0 || capacity < 0) return Fail(kPruliInvalid);
  Highlight& h = TheHighlight();
  HighlightLock lock(h);
  if (out_count != nullptr) *out_count = h.count;
  // With 10 entries, first 8 and capacity 4, two are copied. A `first` beyond the end gives zero
  // or less and ends below.
  int copied = h.count - first < capacity ? h.count - first : capacity;
  // Matrices of another size would not fit the caller's layout, so nothing is copied, not even
  // rectangles. `out_count` has been set by then.
  if (copied <= 0 || (matrices != nullptr && matrix_size != h.matrix_size)) return 0;
  if (rectangles != nullptr) {
    pruli_memcpy(rectangles, h.rectangles + 4 * first, copied * 4 * static_cast<int>(sizeof(float)));
  }
  if (matrices != nullptr) pruli_memcpy(matrices, h.matrices + first * matrix_size, copied * matrix_size);
  if (out_copied != nullptr) *out_copied = copied;
  return 0;
}

int clear_inspector_highlight(void) {
  Highlight& h = TheHighlight();
  HighlightLock lock(h);
  // The arrays and their capacity are kept for the next entries; dropping them is left to
  // ResetHighlightLocked.
  if (h.rectangles != nullptr) pruli_memset(h.rectangles, 0, h.capacity * 4 * static_cast<int>(sizeof(float)));
  if (h.matrices != nullptr) pruli_memset(h.matrices, 0, h.capacity * h.matrix_size);
  h.count = 0;
  return 0;
}

// --- Console ----------------------------------------------------------------

int print_inspector_element(svgml* view, const inspector_element_record* r, const char* attribute, int indent) {
  if (view == nullptr || r == nullptr) return Fail(kPruliInvalid);
  int line = -1;
  const char* path = nullptr;
  // A place that cannot be found does not stop the output; the element is printed with kNoData for
  // its path.
  if (get_element_record_line_and_path(r, &line, &path) != 0) path = kNoData;
  char head[256];
  // The width applies to an empty text, which yields `indent` spaces.
  pruli_snprintf_without_locale(head, sizeof(head), "%*s<%s", indent, "", TagOf(view, r));
  const char* id = NewestId(r);
  if (HasLiveReference(r)) {
    console_printf("%s> (inserted from %s:%d)\n", head, path, line);
  } else if (id != nullptr) {
    console_printf("%s id='%s'> %s:%d\n", head, id, path, line);
  } else {
    console_printf("%s> %s:%d\n", head, path, line);
  }
  uint32_t number = 0;
  if (!r->deleted) {
    const svgelement* element = get_svgml_elem_pointer(view, r->offset);
    if (element != nullptr) number = element->number;
  }
  console_printf("%*s%s\n", indent + 2, "", "ein");
  console_printf("%*s%d\n", indent + 4, "", static_cast<int>(number));
  console_puts("\n");
  bool found = false;
  for (uint32_t i = 0; i < r->attribute_count; ++i) {
    if (r->lists[i] == nullptr) continue;
    const char* name = AttributeName(view, r, i);
    // With a filter, lists whose name is unknown are passed over; without one they are printed as
    // "(null)".
    if (attribute != nullptr && *attribute != '\0' && (name == nullptr || pruli_strcmp(name, attribute) != 0)) continue;
    found = true;
    console_printf("%*s%s\n", indent + 2, "", name != nullptr ? name : "(null)");
    for (const inspector_attr_record* a = r->lists[i]; a != nullptr; a = a->next) {
      if (a->kind > kInspectorKindMarker) {
        console_printf("%*s%s %d %s %s\n", indent + 4, "", "Skipped", static_cast<int>(a->kind - kInspectorKindMarker),
                       "similar changes from:", a->origin);
      } else {
        console_printf("%*s%s %s\n", indent + 4, "", a->value, a->origin);
      }
    }
    console_puts("\n");
    if (attribute != nullptr && *attribute != '\0') break;
  }
  if (attribute != nullptr && *attribute != '\0' && !found) {
    console_printf("PRULI: XML Inspector: Attribute '%s' not found.\n", attribute);
  }
  return 0;
}

int print_inspector_element_and_children(svgml* view, const inspector_element_record* r) {
  if (view == nullptr || r == nullptr) return Fail(kPruliInvalid);
  print_inspector_element(view, r, nullptr, 0);
  if (r->deleted) return 0;
  const svgelement* top = get_svgml_elem_pointer(view, r->offset);
  if (top == nullptr) return Fail(kPruliInvalid);
  uint32_t end = r->offset + top->subtree_size;
  // Elements follow one another in document order. Stepping by `own_size` enters the children,
  // while stepping by `subtree_size` passes over them.
  for (uint32_t at = r->offset + top->own_size; at < end;) {
    const svgelement* element = get_svgml_elem_pointer(view, at);
    if (element != nullptr && IsUnusedSpan(element)) {
      at += element->subtree_size;
      continue;
    }
    const inspector_element_record* child = get_element_record_by_offset(view, at, 0);
    if (element == nullptr || child == nullptr) return Fail(kPruliInvalid);
    int depth = 0;
    // Counts the elements between this one and the top. A direct child gets depth 0 and an indent
    // of 2, a grandchild depth 1 and an indent of 4.
    for (uint32_t p = element->parent; p != INSPECTOR_NO_OFFSET && p != r->offset && depth < 256; ++depth) {
      const svgelement* parent = get_svgml_elem_pointer(view, p);
      if (parent == nullptr) break;
      p = parent->parent;
    }
    print_inspector_element(view, child, nullptr, 2 * (depth + 1));
    at += element->own_size;
  }
  return 0;
}

int print_inspector(gluecontext* ctx, const char* id, const char* attribute) {
  // The context returns a view from which the list is followed to its end, so the last view is the
  // one printed.
  svgml* view = ctx != nullptr ? static_cast<svgml*>(glueGetSVGML(ctx)) : nullptr;
  while (view != nullptr && view->next != nullptr) view = view->next;
  inspector_svgml_record* s = view != nullptr ? get_svgml_record(view) : nullptr;
  if (s == nullptr) return Fail(kPruliInvalid);
  if (id == nullptr || *id == '\0') {
    inspector_element_record* r = get_element_record_by_offset(view, view->first_offset, 0);
    if (r == nullptr) {
      Fail(kPruliInvalid);
      return 0;
    }
    return print_inspector_element_and_children(view, r);
  }
  int matched = 0;
  for (uint32_t i = 0; i < s->count; ++i) {
    const inspector_element_record* r = &s->elements[i];
    const char* newest = NewestId(r);
    // An element without an id compares as "(null)", so asking for that text lists all of them.
    if (pruli_strcmp(newest != nullptr ? newest : "(null)", id) != 0) continue;
    console_printf("PRULI: XML Inspector: Element with id '%s' (%d)\n", id, matched++);
    if (attribute != nullptr && *attribute != '\0') {
      print_inspector_element(view, r, attribute, 0);
    } else {
      print_inspector_element_and_children(view, r);
    }
    s = get_svgml_record(view);  // printing takes no records, but stay safe
    if (s == nullptr) break;
  }
  if (matched == 0) console_printf("PRULI: XML Inspector: Could not find an element with id '%s'\n", id);
  return 0;
}

// --- JSON ---------------------------------------------------------------------

int print_inspector_svgml_json(inspector_json_writer* writer, gluecontext* ctx, int line, const char* path,
                               uint32_t offset) {
  if (writer == nullptr || writer->write == nullptr) return Fail(kPruliInvalid);
  Json j;
  // The writer and the buffer must be set before the first Fail, which writes to both.
  j.writer = writer;
  j.buffer[0] = '\0';
  inspector* in = InspectorOf(ctx);
  // Line -1 asks for the element picked with the mouse, and then the offset is needed to find it.
  if (in == nullptr || path == nullptr || (line == -1 && offset == 0)) {
    j.Fail();
    return Fail(kPruliInvalid);
  }
  svgml* view = nullptr;
  inspector_element_record* found = nullptr;
  if (line == -1) {
    view = in->mouse_selected_view;
    // Takes the pending selection, so that set_inspector_mouse_select_element accepts another one.
    in->mouse_selected_view = nullptr;
    if (view == nullptr) {
      j.Fail();
      return kPruliNotFound;
    }
    found = get_element_record_by_offset(view, offset, 0);
    if (found == nullptr) {
      j.Fail();
      return Fail(kPruliInvalid);
    }
  } else {
    svgml* last = static_cast<svgml*>(glueGetSVGML(ctx));
    while (last != nullptr && last->next != nullptr) last = last->next;
    // Searches from the last view backwards and stops at the first view with a match.
    for (svgml* v = last; v != nullptr && found == nullptr; v = v->prev) {
      inspector_svgml_record* s = get_svgml_record(v);
      if (s == nullptr) continue;
      inspector_element_record* candidate = nullptr;
      for (uint32_t i = 0; i < s->count; ++i) {
        inspector_element_record* r = &s->elements[i];
        if (r->line == -1 || pruli_strcmp(r->path, path) != 0) continue;
        candidate = r;
        if (r->line >= line) break;
      }
      if (candidate != nullptr) {
        found = candidate;
        view = v;
      }
    }
    if (found == nullptr) {
      console_printf(
          "PRULI: XML Inspector: No element found with line: '%d' and path: '%s'.\nMake sure the "
          "inspected view is "
          "loaded.\n",
          line, path);
      j.Fail();
      return kPruliNotFound;
    }
  }
  // Asking for the selected element a second time takes the selection away again; this notes which
  // case it is before the selection is overwritten.
  bool changed = found->offset != in->selected_offset || view != in->selected_view;
  in->selected_offset = found->offset;
  in->selected_view = view;
  int header_line = found->line;
  // A copied element or a span has no line, so the header takes the line of the nearest ancestor
  // that has one. If none has, it stays negative.
  if (header_line < 0 && !found->deleted) {
    const svgelement* element = get_svgml_elem_pointer(view, found->offset);
    for (uint32_t at = element != nullptr ? element->parent : INSPECTOR_NO_OFFSET; at != INSPECTOR_NO_OFFSET;) {
      const inspector_element_record* r = get_element_record_by_offset(view, at, 0);
      const svgelement* parent = get_svgml_elem_pointer(view, at);
      if (r == nullptr || parent == nullptr) {
        j.Fail();
        return Fail(kPruliInvalid);
      }
      if (r->line >= 0) {
        header_line = r->line;
        break;
      }
      at = parent->parent;
    }
  }
  char number[16];
  pruli_snprintf_without_locale(number, sizeof(number), "%d", header_line);
  j.Raw("{\"absolute_path\": \"");
  j.Escaped(path);
  j.Raw("\", \"line\": ");
  j.Raw(number);
  j.Raw(", \"elements\": [");
  j.Push('{');
  // Path and line are written already, so an error from here on needs a comma before it.
  j.outer_has_member = true;
  j.Push('[');
  uint32_t found_offset = found->offset;
  bool deleted = found->deleted != 0;
  if (WriteElementJson(j, view, found) != 0) {
    j.Fail();
    return Fail(kPruliInvalid);
  }
  if (!deleted) {
    const svgelement* top = get_svgml_elem_pointer(view, found_offset);
    // When the live element cannot be read, end and start are equal and no children are written.
    uint32_t end = top != nullptr ? found_offset + top->subtree_size : found_offset;
    for (uint32_t at = top != nullptr ? found_offset + top->own_size : end; at < end;) {
      const svgelement* element = get_svgml_elem_pointer(view, at);
      if (element != nullptr && IsUnusedSpan(element)) {
        at += element->subtree_size;
        continue;
      }
      const inspector_element_record* r = get_element_record_by_offset(view, at, 0);
      if (element == nullptr || r == nullptr) {
        j.Fail();
        return Fail(kPruliInvalid);
      }
      j.Raw(", ");
      if (WriteElementJson(j, view, r) != 0) {
        j.Fail();
        return Fail(kPruliInvalid);
      }
      at += element->own_size;
    }
  }
  j.Raw("]}");
  j.Pop();
  j.Pop();
  // A repeated request or a deleted element leaves nothing to highlight. This comes after the
  // output, so a request that failed above does not reach it.
  if (!changed || deleted) {
    ClearSelection(in);
    Highlight& h = TheHighlight();
    HighlightLock lock(h);
    ResetHighlightLocked(h);
  }
  // Hands over the rest that stayed below the delivery mark; without it the end of the text would
  // be lost.
  j.Deliver();
  return 0;
}

int set_inspector_mouse_select_element(svgml* view, uint32_t offset, char** out_text, int* out_length) {
  inspector* in = InspectorOf(view);
  if (in == nullptr || out_text == nullptr || out_length == nullptr || offset == INSPECTOR_NO_OFFSET) {
    return Fail(kPruliInvalid);
  }
  inspector_element_record* r = get_element_record_by_offset(view, offset, 1);
  if (r == nullptr) return Fail(kPruliInvalid);
  // One pick at a time: until print_inspector_svgml_json has taken the earlier one, the caller
  // gets this code, which is not reported as an error.
  if (in->mouse_selected_view != nullptr) return kInspectorSelectionPending;
  in->mouse_selected_view = view;
  char work[256];
  if (glueGetWorkPath(view->ctx, work, sizeof(work)) != 0) return Fail(kPruliInvalid);
  // Each byte can turn into three characters, so three times the source size holds any path in
  // full.
  char encoded_work[3 * sizeof(work)];
  char encoded_path[3 * kInspectorPathSize];
  UrlEncode(encoded_work, sizeof(encoded_work), work);
  UrlEncode(encoded_path, sizeof(encoded_path), r->path);
  // The first call only measures. Its format and arguments must stay the same as in the second
  // call, or the block would have the wrong size.
  int length = pruli_snprintf_without_locale(nullptr, 0, "GET /mouseSelect?path=%s%s%s&offset=%d HTTP/1.0\r\n\r\n",
                                             encoded_work, "", encoded_path, static_cast<int>(r->offset));
  // The caller takes over this block, which comes from the view's context. The length handed out
  // includes the terminator.
  auto* text = static_cast<char*>(glueAllocMemory(view->ctx, kInspectorMemoryKind, length + 1));
  if (text == nullptr) return Fail(kPruliNoMemory);
  pruli_snprintf_without_locale(text, static_cast<size_t>(length + 1),
                                "GET /mouseSelect?path=%s%s%s&offset=%d HTTP/1.0\r\n\r\n", encoded_work, "",
                                encoded_path, static_cast<int>(r->offset));
  *out_text = text;
  *out_length = length + 1;
  return 0;
}

}  // extern "C"
