// Views: creation, construction from a path, loading, the view list, paths,
// finding views, deletion and unique id numbers; and the markup inspector's
// context and the markup event numbering.
#include "svgml/svgml.h"
#include "svgml/svgml_inspector.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "log/log.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_paths.h"
#include "svgml/svgml_style_cache.h"
#include "svgml/view_data.h"

using namespace svgml_detail;

// Creates, links, finds and deletes the views of a context, which form a doubly linked list whose
// head the context holds. load_svgml runs through construct_svgml, which checks and resolves the
// path, and create_svgml, which allocates the view and its record, before the markup is read;
// create_root_svgml skips paths and builds a one-element tree instead. update_svgml_state derives
// the upper state bits from the load flags and the buffer, so it has to run again when these
// change. A second chain, the definition links, leads from a view to the views whose definitions
// it may use, and delete_svgml repairs both chains before it frees anything.
extern "C" void svgml_function(void) {}

namespace {

// Bytes of the root record that WriteRootElement fills; the block made for it has exactly this
// capacity.
constexpr uint32_t kRootSize = 252;
// The section type with the root and appended flags, closed: the record is
// complete and children added to it grow its subtree.
constexpr uint32_t kRootTypeWord = 0x07027418;
// Goes into the state word shifted left by 16, as 0x5B0000, after kStateBits16To24 has cleared the
// place.
constexpr uint32_t kRootState = 0x5B;
constexpr uint32_t kStateBits16To24 = 0x1FF0000;
constexpr int kWorkPathSize = 128;
constexpr int kGraphicsEngineWith3d = 2;
// Makes find_svgml_elem test the start element itself as well, where it would otherwise begin at
// the first child.
constexpr int kFindIncludingStart = 8;
constexpr uint32_t kUndefined32 = 0x80000000u;
constexpr uint32_t kNaN = 0x7FC00000u;
// Viewport record offsets of the root element.
constexpr uint32_t kRootXOffset = 112;
// The four lengths lie 12 bytes apart. Each is an absolute float, a percent float and a flag word
// whose bit 0 marks the length as undefined, which is how LengthIn reads them.
constexpr uint32_t kRootYOffset = 124;
constexpr uint32_t kRootWidthOffset = 136;
constexpr uint32_t kRootHeightOffset = 148;
constexpr uint32_t kViewportFillOffset = 104;

const char* LogSource(svgml* parent) {
  return parent != nullptr && parent->record != nullptr ? parent->record->path : "(null)";
}

// Accepts the ASCII range 32 to 126 and refuses null and empty. Bytes above 127 fail whether char
// is signed (below 32) or unsigned (above 126).
bool IsPrintablePath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  for (const char* p = path; *p != '\0'; p++) {
    if (*p < 32 || *p > 126) return false;
  }
  return true;
}

bool StartsWith(const char* text, const char* prefix) { return pruli_strncmp(text, prefix, pruli_strlen(prefix)) == 0; }

// Walks back from whichever view it is given, and returns null for null, so an empty list needs no
// separate check.
svgml* HeadOf(svgml* view) {
  while (view != nullptr && view->prev != nullptr) view = view->prev;
  return view;
}

svgml* TailOf(svgml* view) {
  while (view != nullptr && view->next != nullptr) view = view->next;
  return view;
}

// Takes the view out of the list; its neighbours are joined and the head
// moves on when it was the head.
void Unlink(svgml* view) {
  // Must come before the links are cleared, since the new head is read from view->next; it becomes
  // null when this was the last view.
  if (glueGetSVGML(view->ctx) == view) glueSetSVGML(view->ctx, view->next);
  if (view->prev != nullptr) view->prev->next = view->next;
  if (view->next != nullptr) view->next->prev = view->prev;
  // Cleared links make the view a list of its own, so a later HeadOf or TailOf on it does not
  // wander into its old neighbours.
  view->prev = nullptr;
  view->next = nullptr;
}

// Expects a view that is not linked anywhere. The head needs no update, because the view goes
// behind an existing one.
void LinkAfter(svgml* view, svgml* after) {
  view->prev = after;
  view->next = after->next;
  if (after->next != nullptr) after->next->prev = view;
  after->next = view;
}

void Put32(uint8_t* record, uint32_t offset, uint32_t value) { Write32(record, offset, value); }

// The root element: a `section` with the id "root-view".
void WriteRootElement(uint8_t* r, uint32_t number, uint16_t id) {
  // Fields that the steps below do not name stay zero.
  pruli_memset(r, 0, kRootSize);
  Put32(r, 0, number);
  Put32(r, 4, kRootTypeWord);
  Put32(r, 8, SVGML_NO_OFFSET);
  // Both size words hold the record's own 252 bytes, as it has no children yet.
  Put32(r, 12, kRootSize);
  Write16(r, 16, kRootSize);
  Write16(r, 18, id);
  Put32(r, 24, 0x80808080u);
  Write8(r, 28, 0x80);
  Write8(r, 29, 0x60);
  Write8(r, 30, 0x80);
  static const uint16_t kPairs[] = {32, 36, 64, 72, 96};
  static const uint16_t kShorts[] = {68, 76, 90, 92, 94, 100, 212};
  static const uint16_t kBytes[] = {80, 81, 102, 103, 226, 227, 228, 229, 230, 232};
  static const uint16_t kOnes[] = {120, 132, 144, 156, 168, 180};
  static const uint16_t kUndefinedWords[] = {184, 188, 192, 196, 200, 204, 244};
  // One 32-bit write covers two neighbouring 16-bit fields, each set to 0x8000: offset 32 fills 32
  // and 34.
  for (uint16_t at : kPairs) Put32(r, at, 0x80008000u);
  Put32(r, 56, kUndefined32);
  for (uint16_t at : kShorts) Write16(r, at, 0x8000);
  for (uint16_t at : kBytes) Write8(r, at, 0x80);
  Put32(r, 84, kNaN);
  // Sets the undefined bit of the lengths: 120, 132, 144 and 156 are 8 bytes into the records at
  // 112, 124, 136 and 148, so CoversView takes the defaults for them.
  for (uint16_t at : kOnes) Put32(r, at, 1);
  for (uint16_t at : kUndefinedWords) Put32(r, at, kUndefined32);
}

// Compares an element's id with a path segment.
bool IdEquals(svgml* view, const svgelement* element, const char* segment, int length) {
  // An element without an id matches no segment, not even an empty one.
  if ((TagType(element) & SVGML_CLASS_IDENTITY) == 0 || element->id == 0) return false;
  const char* id = get_svgml_name(view, element->id);
  // The first character settles most mismatches before the full comparison; an empty segment
  // matches just an empty name.
  if (id == nullptr || length <= 0 || id[0] != segment[0]) return length == 0 && id != nullptr && id[0] == '\0';
  // The check for the end of the id makes the match whole: segment "ha" does not match the id
  // "hand".
  return pruli_strncmp(id, segment, length) == 0 && id[length] == '\0';
}

// A length of the root element in pixels of a view side; `automatic` for
// an undefined length.
float LengthIn(const svgelement* element, uint32_t offset, float side, float automatic) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(element);
  if ((Read32(bytes, offset + 8) & 1) != 0) return automatic;
  float absolute, percent;
  uint32_t a = Read32(bytes, offset), p = Read32(bytes, offset + 4);
  // The bits are copied into floats, which avoids reading an integer through a float pointer.
  __builtin_memcpy(&absolute, &a, 4);
  __builtin_memcpy(&percent, &p, 4);
  // With an absolute part of 10 and 50 percent of a side of 200 this gives 110.
  return absolute + percent * side / 100.0f;
}

// Whether the view's root is a drawable container that covers the whole
// view with a viewport fill colour.
bool CoversView(svgml* view) {
  if (view->first_offset >= view->end_offset) return false;
  const svgelement* root = get_svgml_elem(view, view->first_offset, 0);
  // The last length read ends at 148 + 12 = 160, so a shorter record would be read past its end.
  if (root == nullptr || !is_viewport_element_type(TagType(root)) || root->own_size < kRootHeightOffset + 12)
    return false;
  uint32_t fill = Read32(root, kViewportFillOffset);
  // With an undefined fill or either of these two values the view does not count as covering,
  // whatever its size.
  if (fill == kUndefined32 || fill == 0xDD000000u || fill == 0xE0000000u) return false;
  float w = static_cast<float>(view->record->view_width), h = static_cast<float>(view->record->view_height);
  // An undefined position counts as 0 and an undefined size as the full side, so a root without
  // lengths spans the view.
  float x = LengthIn(root, kRootXOffset, w, 0.0f), y = LengthIn(root, kRootYOffset, h, 0.0f);
  float width = LengthIn(root, kRootWidthOffset, w, w), height = LengthIn(root, kRootHeightOffset, h, h);
  // The far edge counts, not the size alone: x = -10 with width 320 reaches 310 and covers a view
  // 300 wide, but width 305 reaches 295 and does not.
  return x <= 0.0f && y <= 0.0f && x + width >= w && y + height >= h;
}

// The loop's marks that follow the state: an opaque view covers the views
// below it; a view that may not animate is not animating (the animation
// engine marks the views whose animations run).
void PublishState(svgml* view) {
  uint32_t state = view->state_flags;
  if ((state & SVGML_STATE_OPAQUE) != 0) {
    view->view_flags |= SVGML_VIEW_COVERING;
  } else {
    view->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_COVERING);
  }
  // Works one way: the mark is cleared here when animation is not allowed, and is not set here
  // when it is.
  if ((state & SVGML_STATE_ANIMATED) == 0) view->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_ANIMATING);
}

}  // namespace

extern "C" {

// Allocates the view and its record and brings them to a valid empty state. The view is linked
// here just when the context has no head yet; otherwise placing it is left to the caller.
svgml* create_svgml(gluecontext* ctx, const char* path, int32_t width, int32_t height, uint32_t load_flags,
                    void* user_data, svgml_view_callback view_callback,
                    svgml_script_event_callback script_event_callback, svgml_post_event_handler post_event_handler) {
  if (ctx == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  auto* view = static_cast<svgml*>(glueAllocMemory(ctx, kSvgmlPoolView, sizeof(svgml)));
  auto* record = static_cast<svgml_record*>(glueAllocMemory(ctx, kSvgmlPoolRecord, sizeof(svgml_record)));
  if (view == nullptr || record == nullptr) {
    // One of the two allocations may have succeeded alone, so both are given back.
    glueFreeMemory(ctx, view);
    glueFreeMemory(ctx, record);
    SVGML_FAIL(kPruliNoMemory);
    return nullptr;
  }
  pruli_memset(view, 0, sizeof(svgml));
  pruli_memset(record, 0, sizeof(svgml_record));
  view->ctx = ctx;
  view->record = record;
  // The first view of a context becomes its head at once. construct_svgml later compares the head
  // with the view to tell whether it still has to be linked.
  if (glueGetSVGML(ctx) == nullptr) glueSetSVGML(ctx, view);
  if (path != nullptr) pruli_strlcpy(record->path, path, kSvgmlPathSize);
  record->view_width = width;
  record->view_height = height;
  record->undefined_values[0] = PRULI_UNDEFINED;
  record->undefined_values[1] = PRULI_UNDEFINED;
  __builtin_memcpy(&record->nan_values[0], &kNaN, sizeof(float));
  __builtin_memcpy(&record->nan_values[1], &kNaN, sizeof(float));
  record->user_data = user_data;
  record->view_callback = view_callback;
  record->script_event_callback = script_event_callback;
  record->post_event_handler = post_event_handler;
  record->style_chain_head = SVGML_NO_OFFSET;
  // Zero would be a possible offset value, so "none" has to be written out after the memset.
  for (uint32_t& tracked : record->event_offsets) tracked = SVGML_NO_OFFSET;
  view->next_element_number = kSvgmlFirstElementNumber;
  view->first_offset = kSvgmlFirstOffset;
  // Equal first and end offsets mean an empty tree, which the searches and CoversView test for
  // before they read an element.
  view->end_offset = kSvgmlFirstOffset;
  view->load_flags = load_flags;
  // The handle context has to exist before reset_svgml, which may look up and delete a handle.
  int result = initialize_svgml_handle_context(view);
  if (result == 0) result = reset_svgml(view);
  if (result != 0) {
    // The context, the record and perhaps the list head are already set, so the failed view goes
    // through the full deletion and does not stay behind as the head.
    delete_svgml(view);
    SVGML_FAIL(result);
    return nullptr;
  }
  update_svgml_state(view);
  record->final_value = PRULI_UNDEFINED;
  return view;
}

// Checks the path and flags, resolves the path against the parent or a definition file, and then
// creates and links an empty view. The checks come before creation, so a refused request leaves
// the list untouched.
svgml* construct_svgml(svgml* parent, gluecontext* ctx, const char* path, int32_t width, int32_t height,
                       uint32_t load_flags, void* user_data, svgml_view_callback view_callback,
                       svgml_script_event_callback script_event_callback, svgml_post_event_handler post_event_handler) {
  const char* source = LogSource(parent);
  const char* shown = path != nullptr ? path : "(null)";
  // A path that starts with '#' names an element without a file, so it needs a parent through
  // which the definitions can be searched.
  if (!IsPrintablePath(path) || (path[0] == '#' && parent == nullptr)) {
    write_log_entry(source, 0, kPruliInvalid, "Invalid path", shown, nullptr, kPruliInvalid);
    return nullptr;
  }
  if ((load_flags & SVGML_LOAD_INVALID_BITS) != 0) {
    SVGML_FAIL_MSG(kPruliInvalid, "Invalid load flags");
    return nullptr;
  }
  if ((load_flags & SVGML_LOAD_DEFINITIONS) != 0 && (load_flags & SVGML_LOAD_READ_ONLY) == 0) {
    write_log_entry(source, 0, kPruliInvalid, "Invalid flag combination, definitions must be read-only, ", shown,
                    nullptr, kPruliInvalid);
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  const char* base = "";
  if (pruli_strchr(path, '#') != nullptr) {
    if ((load_flags & SVGML_LOAD_DEFINITIONS) != 0) {
      write_log_entry(source, 0, kPruliInvalid, "Invalid path, cannot load just one element from a definition file",
                      shown, nullptr, kPruliInvalid);
      return nullptr;
    }
    // The search starts at the parent and follows its definition links. The path of the view it
    // finds becomes the base, so "#hand" resolves to that file's path followed by "#hand".
    svgml* definitions = search_for_view_definition(parent, path, nullptr);
    if (definitions == nullptr) {
      write_log_entry(source, 0, kPruliNotFound, "Could not find the specified definition file", shown, nullptr,
                      kPruliNotFound);
      return nullptr;
    }
    base = definitions->record->path;
  } else {
    const char* extension = pruli_strrchr(path, '.');
    // The extension alone turns a path into a definition file. Both flags are added together, so
    // the rule checked above, that definitions are read-only, still holds.
    if ((load_flags & SVGML_LOAD_DEFINITIONS) == 0 && extension != nullptr && pruli_strcmp(extension, ".defs") == 0) {
      load_flags |= SVGML_LOAD_DEFINITIONS | SVGML_LOAD_READ_ONLY;
    }
    if (parent != nullptr && parent->record != nullptr) base = parent->record->path;
  }
  char normalised[kSvgmlPathSize];
  int result = make_svgml_path(ctx, base, path, normalised, sizeof(normalised));
  if (result != 0) {
    SVGML_FAIL(result);
    return nullptr;
  }
  // A path named against another view stays in that view's folder; a
  // definition file (the base view the host's own views stand on) sets none.
  bool from_view = parent != nullptr && parent->record != nullptr && (parent->load_flags & SVGML_LOAD_DEFINITIONS) == 0;
  // Checked on the resolved path and before anything is allocated, so there is nothing to undo
  // when it is refused.
  if (from_view && base[0] != '\0' && check_svgml_path_in_folder(base, normalised) != 0) return nullptr;
  svgml* view = create_svgml(ctx, normalised, width, height, load_flags, user_data, view_callback,
                             script_event_callback, post_event_handler);
  if (view == nullptr) {
    write_log_entry(source, 0, kPruliNoMemory, "Out of memory", shown, nullptr, kPruliNoMemory);
    return nullptr;
  }
  if (parent != nullptr) {
    // The parent becomes the next step of the definition chain, so elements it can find are found
    // for this view too.
    view->definition = parent;
    if ((load_flags & SVGML_LOAD_AFTER_PARENT) != 0) {
      move_svgml(view, parent);
    } else {
      // Without the flag the view goes behind the last one in the parent's list, not directly
      // behind the parent.
      move_svgml(view, TailOf(parent));
    }
    // Worked out again now that the view has its place, since the marking of covered views follows
    // prev.
    update_svgml_state(view);
  } else if (glueGetSVGML(ctx) != view) {
    // A view without a parent joins the list at its tail.
    move_svgml(view, TailOf(static_cast<svgml*>(glueGetSVGML(ctx))));
  }
  return view;
}

svgml* load_svgml(svgml* parent, gluecontext* ctx, const char* path, int32_t width, int32_t height, uint32_t load_flags,
                  void* user_data, svgml_view_callback view_callback, svgml_script_event_callback script_event_callback,
                  svgml_post_event_handler post_event_handler) {
  svgml* view = construct_svgml(parent, ctx, path, width, height, load_flags, user_data, view_callback,
                                script_event_callback, post_event_handler);
  // A view that is just constructed is returned unread; the caller has to read the markup itself.
  if (view == nullptr || (load_flags & SVGML_LOAD_CONSTRUCT_ONLY) != 0) return view;
  int result = read_svgml(view, load_flags & SVGML_LOAD_READ_OPTIONS);
  if (result != 0) {
    write_log_entry(LogSource(parent), 0, result, "Failed to read SVGML", path, nullptr, result);
    // A view whose markup could not be read is taken out of the list again, so the caller gets
    // either a read view or null.
    delete_svgml(view);
    return nullptr;
  }
  return view;
}

// Builds a view without a file: one block that holds the root element and nothing else.
svgml* create_root_svgml(svgml* after, gluecontext* ctx, int32_t width, int32_t height, uint32_t load_flags,
                         void* user_data, svgml_view_callback view_callback,
                         svgml_script_event_callback script_event_callback,
                         svgml_post_event_handler post_event_handler) {
  svgml* view = create_svgml(ctx, nullptr, width, height, load_flags, user_data, view_callback, script_event_callback,
                             post_event_handler);
  if (view == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  svgml_block* block = create_svgml_buffer(view, 0);
  uint8_t* data =
      block != nullptr ? static_cast<uint8_t*>(glueAllocMemory(ctx, kSvgmlPoolElements, kRootSize)) : nullptr;
  if (data == nullptr) {
    // The block is not attached to the view yet, so delete_svgml would not find it and it has to
    // be freed here.
    glueFreeMemory(ctx, block);
    view->record->last_error = kPruliNoMemory;
    SVGML_FAIL(kPruliNoMemory);
    delete_svgml(view);
    return nullptr;
  }
  block->data = data;
  // Tells the buffer code that data is a separate allocation that goes with the block.
  block->flags = SVGML_BLOCK_OWNS_DATA;
  block->capacity = kRootSize;
  block->used = kRootSize;
  block->start = view->first_offset;
  // The block and the end offset have to be in place before a handle is taken, because the handle
  // refers to the element at first_offset.
  view->current_block = block;
  view->end_offset = view->first_offset + kRootSize;
  uint16_t id = create_svgml_name(view, "root-view");
  uint32_t handle = get_xml_elem_handle(view, view->first_offset);
  if (id == 0 || handle == 0 || view->next_element_number < kSvgmlFirstElementNumber) {
    view->record->last_error = kPruliInvalid;
    SVGML_FAIL(kPruliInvalid);
    // The block belongs to the view by now, so deleting the view releases it as well.
    delete_svgml(view);
    return nullptr;
  }
  WriteRootElement(reinterpret_cast<uint8_t*>(get_svgelem(view, handle, nullptr)), view->next_element_number++, id);
  // The handle served just to reach the record; the tree does not need it afterwards.
  delete_xml_elem_handle(view, handle);
  // The bits are set directly, without update_svgml_state, and the bits outside 16 to 24 are kept.
  view->state_flags = (view->state_flags & ~kStateBits16To24) | (kRootState << 16);
  // Without a view to follow, the new one stays as create_svgml left it: the head if the context
  // had none, otherwise unlinked.
  if (after != nullptr) {
    view->definition = after;
    move_svgml(view, after);
  }
  return view;
}

// Takes the view out of both chains first, then releases what hangs on it, and frees the view and
// record last, since the steps between still read them.
int delete_svgml(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  // Kept in locals because both fields are cleared before the last calls that need the context.
  gluecontext* ctx = view->ctx;
  svgml_record* record = view->record;
  for (svgml* other = HeadOf(static_cast<svgml*>(glueGetSVGML(ctx))); other != nullptr; other = other->next) {
    // Views that used this one as their definition move on to its own: with A to B to C, deleting
    // B leaves A to C and no dangling link.
    if (other->definition == view) other->definition = view->definition;
  }
  Unlink(view);
  // Always, not only while recording: no record may outlive its view.
  if (glueGetInspector(ctx) != nullptr) free_inspector_svgml(view);
  while (record->drawing_contexts != nullptr) {
    svgml_drawing_context* context = record->drawing_contexts;
    // The entry leaves the chain before its view is deleted, so the loop always goes on from a
    // valid head.
    record->drawing_contexts = context->next;
    // A drawing context owns its view, which is deleted by the same full path.
    if (context->view != nullptr) delete_svgml(context->view);
    if (context->element != 0) delete_xml_elem_handle(view, context->element);
    glueFreeMemory(ctx, context);
  }
  // The handle is deleted just when it still refers to this view.
  if (record->element_handle != 0 && get_xml_elem_svgml(view, record->element_handle) == view) {
    delete_xml_elem_handle(view, record->element_handle);
  }
  record->element_handle = 0;
  delete_xml_elem_handles(view);
  free_svgml_buffer(view);
  delete_view_data(view);
  style_cache_delete(view);
  // The view that receives input must not outlive its view.
  if (glueGetTopmostSVGML(ctx) == view) glueSetTopmostSVGML(ctx, nullptr);
  glueFreeMemory(ctx, record);
  view->record = nullptr;
  view->ctx = nullptr;
  glueFreeMemory(ctx, view);
  // Told last, when the view is already gone from the list and its memory is freed.
  glueSvgmlDeleted(ctx);
  return 0;
}

int move_svgml(svgml* view, svgml* after) {
  if (view == nullptr || after == nullptr) return SVGML_FAIL(kPruliInvalid);
  // Already in the right place. The first test also keeps a view from being linked behind itself.
  if (view == after || after->next == view) return 0;
  Unlink(view);
  LinkAfter(view, after);
  return 0;
}

// Resolves the path as construct_svgml does, against a matching definition file or else the view's
// own path, and compares the results as text.
svgml* find_svgml_by_path(svgml* view, const char* path) {
  if (!IsView(view)) {
    SVGML_FAIL(kPruliInvalid);
    return nullptr;
  }
  if (!IsPrintablePath(path)) {
    write_log_entry(view->record->path, 0, kPruliInvalid, "Invalid path", path != nullptr ? path : "(null)", nullptr,
                    kPruliInvalid);
    return nullptr;
  }
  svgml* definitions = search_for_view_definition(view, path, nullptr);
  const char* base = definitions != nullptr ? definitions->record->path : view->record->path;
  char normalised[kSvgmlPathSize];
  if (make_svgml_path(view->ctx, base, path, normalised, sizeof(normalised)) != 0) return nullptr;
  // Goes from the tail backwards, so when several views share a path the one latest in the list is
  // returned.
  for (svgml* v = TailOf(view); v != nullptr; v = v->prev) {
    if ((v->state_flags & SVGML_STATE_NOT_FOUND_BY_PATH) != 0 || v->record == nullptr) continue;
    if (pruli_strcmp(v->record->path, normalised) == 0) return v;
  }
  return nullptr;
}

svgml* search_for_view_definition(svgml* view, const char* path, uint32_t* out_offset) {
  // Set before the early returns, so the caller can read the offset after a null result too.
  if (out_offset != nullptr) *out_offset = SVGML_NO_OFFSET;
  if (path == nullptr) return nullptr;
  const char* hash = pruli_strchr(path, '#');
  if (hash == nullptr) return nullptr;
  // The length of the file part: 6 for "a.defs#hand" and 0 for "#hand".
  int file_length = static_cast<int>(hash - path);
  for (svgml* v = view; v != nullptr; v = v->definition) {
    // Views that are not definition files are passed over, but their definition link is still
    // followed.
    if (!IsView(v) || (v->load_flags & SVGML_LOAD_DEFINITIONS) == 0) continue;
    uint32_t offset = SVGML_NO_OFFSET;
    if (v->first_offset < v->end_offset) offset = find_svgml_elem(v, 0, 0, kFindIncludingStart, 0, hash);
    bool answer;
    if (file_length == 0) {
      // Without a file part the first definition view that holds the element answers.
      answer = IsDefined(offset);
    } else {
      // With a file part the path alone decides, so a view can be returned while the offset is
      // still SVGML_NO_OFFSET.
      answer = pruli_strlen(v->record->path) == file_length && pruli_strncmp(v->record->path, path, file_length) == 0;
    }
    if (answer) {
      if (out_offset != nullptr) *out_offset = offset;
      return v;
    }
  }
  return nullptr;
}

// Joins a relative path to the folder of base; a path that is already complete is copied as it is.
// An empty path gives an empty result and success.
int make_svgml_path(gluecontext* ctx, const char* base, const char* path, char* out, int size) {
  if (base == nullptr || path == nullptr || out == nullptr) return kPruliInvalidPost;
  if (size <= 0) return kPruliInvalid;
  // From here on a failure leaves an empty string and not old bytes.
  out[0] = '\0';
  if (path[0] == '\0') return 0;
  char expanded[kSvgmlPathSize];
  if (make_assets_path(ctx, path, expanded, sizeof(expanded)) != 0) return kPruliInvalid;
  // A scheme, a leading slash or backslash, an explicit "./" or a drive letter such as "C:" makes
  // the path independent of base.
  if (StartsWith(expanded, "disk://") || expanded[0] == '/' || expanded[0] == '\\' || StartsWith(expanded, "./") ||
      StartsWith(expanded, ".\\") || (expanded[0] != '\0' && expanded[1] == ':') || StartsWith(expanded, "http://")) {
    pruli_strlcpy(out, expanded, size);
    return 0;
  }
  char work[kWorkPathSize];
  pruli_strlcpy(work, base, sizeof(work));
  char* hash = pruli_strchr(work, '#');
  // An element named in base is not part of its file path, so it is cut off before joining.
  if (hash != nullptr) *hash = '\0';
  // A path that starts with '#' keeps the whole file name of base: "faces/a.defs" and "#hand" give
  // "faces/a.defs#hand".
  if (expanded[0] != '#') {
    char* slash = pruli_strrchr(work, '/');
    char* backslash = pruli_strrchr(work, '\\');
    char* separator = slash > backslash ? slash : backslash;
    if (separator != nullptr) {
      // The separator itself stays, so base "faces/a.svg" and path "b.svg" give "faces/b.svg".
      separator[1] = '\0';
    } else {
      // A base without a folder adds nothing, and the path stands alone.
      work[0] = '\0';
    }
  }
  pruli_strlcat(work, expanded, sizeof(work));
  pruli_strlcpy(out, work, size);
  return 0;
}

uint32_t get_svgml_handle(svgml* view) {
  if (!IsView(view)) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  return view->record->view_handle;
}

svgml* find_svgml_by_handle(svgml* view, uint32_t handle) {
  if (!IsView(view)) return nullptr;
  for (svgml* v = HeadOf(view); v != nullptr; v = v->next) {
    // Numbers are compared just among views that share the same handles, as an equal number
    // elsewhere would be a different view.
    if (v->handles == view->handles && v->record != nullptr && v->record->view_handle == handle) return v;
  }
  return nullptr;
}

uint64_t get_svgml_elem_unique_id_number(svgml* view, const svgelement* element) {
  // Neither half may be 0, so a result of 0 can stand for failure.
  if (!IsView(view) || element == nullptr || view->record->view_handle == 0 || element->number == 0) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  // The view handle fills the low half and the element number the high half: handle 5 and element
  // 7 give 0x0000000700000005.
  return static_cast<uint64_t>(view->record->view_handle) | (static_cast<uint64_t>(element->number) << 32);
}

// Splits the number as it was packed above; a caller may pass null for a half it does not need.
void get_unique_id_number_components(uint64_t number, uint32_t* out_view_handle, uint32_t* out_element_number) {
  if (out_view_handle != nullptr) *out_view_handle = static_cast<uint32_t>(number);
  if (out_element_number != nullptr) *out_element_number = static_cast<uint32_t>(number >> 32);
}

int get_xml_version(int* out_major, int* out_minor) {
  if (out_major == nullptr || out_minor == nullptr) return SVGML_FAIL(kPruliInvalid);
  *out_major = 1;
  *out_minor = 0;
  return 0;
}

int invalidate_svgml_rendering_surface(svgml* view) {
  (void)view;
  return 0;
}

// Returns 0 without a context or graphics object, so the engine is asked just when there is one.
int is_3d_supported(gluecontext* ctx) {
  if (ctx == nullptr || glueGetGfx(ctx) == nullptr) return 0;
  return glueGetGraphicsEngine(ctx) == kGraphicsEngineWith3d ? 1 : 0;
}

// A task is its own topmost one and get_next_task ends at once, so a walk over tasks visits
// exactly one.
void* get_topmost_task(void* task) { return task; }

void* get_next_task(void* task) {
  (void)task;
  return nullptr;
}

void* get_task_application_context(gluecontext* ctx) { return ctx != nullptr ? glueGetAppContext(ctx) : nullptr; }

// Finds an element by an id path such as "g/r", walking the records in document order. Adding an
// element's own size leads to its first child, or to what follows when it has none; adding its
// subtree size skips its descendants.
uint32_t find_svgml_elem(svgml* view, uint32_t start, uint32_t end, int flags, uint32_t type, const char* path) {
  if (!IsView(view) || path == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return SVGML_NO_OFFSET;
  }
  // Noted before start is replaced: with both ends 0 the whole view is searched, while a given
  // start and no end limits the search to that element's subtree.
  bool whole = start == 0 && end == 0;
  if (start == 0) start = view->first_offset;
  if (start >= view->end_offset) return SVGML_NO_OFFSET;
  svgelement* first = get_svgml_elem(view, start, 0);
  if (first == nullptr) return SVGML_NO_OFFSET;
  if (end == 0) end = whole ? view->end_offset : start + first->subtree_size;
  if (pruli_strcmp(path, ".") == 0) return start;
  while (StartsWith(path, "./")) path += 2;
  if (path[0] == '#') path++;
  // Flag 1 stays on one level and begins at start. Flag 8 also begins at start unless flag 2 is
  // set; otherwise the walk begins behind the start element's own record.
  uint32_t at = (flags & 1) != 0 || ((flags & 8) != 0 && (flags & 2) == 0) ? start : start + first->own_size;
  const char* segment = path;
  // An id is a name of the view: a name the view never had is no element's
  // id, and the walk would find nothing.
  if (pruli_strchr(segment, '/') == nullptr &&
      is_absent_svgml_name_n(&view->record->names, segment, pruli_strlen(segment)) != 0) {
    return SVGML_NO_OFFSET;
  }
  // The segment's end is found once per segment, not at every element.
  const char* slash = pruli_strchr(segment, '/');
  int length = slash != nullptr ? static_cast<int>(slash - segment) : pruli_strlen(segment);
  while (at < end) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr) return SVGML_NO_OFFSET;
    uint32_t tag_type = TagType(element);
    // The contents of styles, symbols and masks stay out of the search, unless that very type is
    // asked for.
    if ((tag_type == SVGML_TYPE_STYLE || tag_type == SVGML_TYPE_SYMBOL || tag_type == SVGML_TYPE_MASK) &&
        tag_type != type) {
      at += element->subtree_size;
      continue;
    }
    if (IdEquals(view, element, segment, length)) {
      if (slash == nullptr) {
        // An id that matches with the wrong type does not end the search; the walk goes on to
        // later elements.
        if (type == 0 || tag_type == type) return at;
      } else {
        // Narrows the search to the matched element for the next segment. There is no way back: if
        // the first "g" holds no "r", a later "g" is not tried for "g/r".
        end = at + element->subtree_size;
        at += element->own_size;
        segment = slash + 1;
        slash = pruli_strchr(segment, '/');
        length = slash != nullptr ? static_cast<int>(slash - segment) : pruli_strlen(segment);
        continue;
      }
    }
    bool named = (tag_type & SVGML_CLASS_IDENTITY) != 0 && element->id != 0;
    // Flag 1 skips the descendants of each element, and flag 2 those of elements with an id, so
    // ids nested under another id are not reached.
    at += (flags & 1) != 0 || ((flags & 2) != 0 && named) ? element->subtree_size : element->own_size;
  }
  return SVGML_NO_OFFSET;
}

// Derives the upper state bits afresh from the load flags, the view flags and the lower state
// bits, then publishes the marks that follow from them.
int update_svgml_state(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  uint32_t load = view->load_flags;
  uint32_t state = view->state_flags;
  // Refuses unknown bits, and a read-only buffer in a view that was not loaded as read-only,
  // before the stored state is changed.
  if ((load & SVGML_LOAD_INVALID_BITS) != 0 || (state & 0xEE000000u) != 0 ||
      ((state & SVGML_STATE_READ_ONLY_BUFFER) != 0 && (load & SVGML_LOAD_READ_ONLY) == 0)) {
    return SVGML_FAIL_MSG(kPruliInvalid, "Invalid view state");
  }
  // Bits 16 to 27 are results and are dropped; the lower bits are the inputs and stay.
  state &= ~0x0FFF0000u;
  if ((load & SVGML_LOAD_STATIC) != 0) {
    view->state_flags = state | 0x1F0000u;
    PublishState(view);
    return 0;
  }
  // A view's preload handlers may edit its tree (unless it lies in place in
  // a read-only file).
  bool preloading = (view->view_flags & SVGML_VIEW_PRELOADING) != 0 && (state & SVGML_STATE_READ_ONLY_BUFFER) == 0;
  // Editing is allowed while the view is being read or preloaded; text reading counts just for a
  // view that is not read-only.
  if ((state & SVGML_STATE_READING) != 0 || preloading ||
      ((state & SVGML_STATE_READING_TEXT) != 0 && (load & SVGML_LOAD_READ_ONLY) == 0)) {
    state |= SVGML_STATE_EDITABLE;
  }
  if ((load & SVGML_LOAD_CONSTRUCT_ONLY) == 0 && view->current_block != nullptr) {
    state |= SVGML_STATE_LOADED;
    // Definition files and read-only views count as loaded but are neither shown, animated nor
    // sent events.
    if ((load & (SVGML_LOAD_DEFINITIONS | SVGML_LOAD_READ_ONLY | 0x40)) == 0) {
      state |= SVGML_STATE_DISPLAYABLE | SVGML_STATE_VISIBLE;
      if ((state & SVGML_STATE_PASSIVE) == 0) state |= SVGML_STATE_ANIMATED | SVGML_STATE_EVENTS;
    }
  }
  if ((state & SVGML_STATE_VISIBLE) != 0 && (state & SVGML_STATE_KEEP) == 0 && CoversView(view)) {
    state |= SVGML_STATE_OPAQUE;
  }
  // Compared with the old state, so this has to come before the new one is stored. The views below
  // are then marked just when the view turns opaque.
  bool now_opaque = (state & SVGML_STATE_OPAQUE) != 0 && (view->state_flags & SVGML_STATE_OPAQUE) == 0;
  view->state_flags = state;
  PublishState(view);
  if (now_opaque) {
    for (svgml* below = view->prev; below != nullptr; below = below->prev) below->state_flags |= SVGML_STATE_COVERED;
  }
  return 0;
}

// Returns the view to an empty one without unlinking it; the path, callbacks and definition link
// stay.
int reset_svgml(svgml* view) {
  if (!IsView(view)) return SVGML_FAIL(kPruliInvalid);
  svgml_record* record = view->record;
  record->last_error = 0;
  record->style_chain_head = SVGML_NO_OFFSET;
  view->next_animation_time = 0;
  view->finish_deadline = 0;
  view->load_flags &= ~static_cast<uint32_t>(SVGML_LOAD_RESETTABLE);
  for (uint32_t& tracked : record->event_offsets) tracked = SVGML_NO_OFFSET;
  // The element handle is given up before the buffer, since it refers to an element that goes away
  // with it.
  if (record->element_handle != 0 && get_xml_elem_svgml(view, record->element_handle) == view) {
    delete_xml_elem_handle(view, record->element_handle);
  }
  record->element_handle = 0;
  style_cache_reset(view);  // its rules go with the buffer
  free_svgml_buffer(view);
  return 0;
}

}  // extern "C"
