// Data bindings of views to trove values, change propagation of a trove
// batch, and the engine's data context.
#include "view/data_binding.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_names.h"
#include "view/view_events.h"
#include "view/view_state.h"

extern "C" void data_binding_function(void) {}

using namespace svgml_detail;

namespace {

constexpr uint32_t kValueAttribute = 0x376;
constexpr int32_t kTroveChange = 0x1000000;
// Cannot collide with a real key: keys are offsets inside a block whose size is held to
// 0x7FFFFFFF.
constexpr uint32_t kNoKey = 0x80000000u;

// The data context block.
constexpr int kDataContextKind = 6;
// Also the smallest step by which the block grows.
constexpr uint32_t kDataContextInitialSize = 128;
constexpr uint32_t kDataHeaderSize = 12;
constexpr uint32_t kDataEntrySize = 8;
// Room a new name needs besides its characters: 12 bytes of header, 8 for its entry and 1 for the
// NUL make 21, which leaves 4 to spare.
constexpr uint32_t kDataReserve = 25;

bool BeingDestroyed(const svgml* view) {
  return is_svgml_lifecycle(view, SVGML_VIEW_BEING_DESTROYED) != 0;
}

// The view must not be null; the caller checks that first.
svgml* Top(svgml* view) {
  while (view->next != nullptr) view = view->next;
  return view;
}

// Writes the output only when it returns true, so callers must test the result before they use the
// number.
bool AsS32(const trove_value* value, int32_t* out) {
  if (value == nullptr || value->block.type != kTroveS32) return false;
  __builtin_memcpy(out, value->block.value, sizeof(*out));
  return true;
}

// Data context words and entries.
uint32_t Word(const uint8_t* block, uint32_t at) {
  uint32_t value;
  __builtin_memcpy(&value, block + at, sizeof(value));
  return value;
}
void SetWord(uint8_t* block, uint32_t at, uint32_t value) {
  __builtin_memcpy(block + at, &value, sizeof(value));
}
// Entries grow downward from the end: in a block of 128 bytes entry 0 lies at 120 and entry 1 at
// 112.
uint32_t EntryAt(uint32_t size, uint32_t index) { return size - kDataEntrySize * (index + 1); }
// The pointer leads into the block and is stale once the block is reallocated.
const char* NameOf(const uint8_t* block, uint32_t size, uint32_t index) {
  return reinterpret_cast<const char*>(block + kDataHeaderSize + Word(block, EntryAt(size, index)));
}

}  // namespace

extern "C" {

// Walks the elements by offset in one flat loop, without recursion. Adding an element's own size
// leads to its first child or whatever follows it, while adding its subtree size jumps over its
// descendants too. The end offset is read again on each round because handlers called on the way
// may edit the tree.
int set_data_binding_value(svgml* view, const char* name, int32_t value, int reserved) {
  if (!IsView(view) || name == nullptr || reserved != 0) return PRULI_REPORT(kPruliInvalid);
  uint16_t id = find_svgml_name(view, name);
  if (id <= SVGML_NAME_NONE) return 0;
  // Read once, so all events sent by this walk carry the same time.
  int64_t now = glueMonotonicTime(view->ctx);
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr) return PRULI_REPORT(kPruliInvalid);
    if (SkipsBoundSubtree(element)) {
      at += element->subtree_size;
      continue;
    }
    uint32_t own_size = element->own_size;
    if (BoundName(element) == id) {
      if (TagType(element) == SVGML_TYPE_VAR) {
        uint32_t handle = get_xml_elem_handle(view, at);
        if (handle == 0) return PRULI_REPORT(kPruliNoMemory);
        int result = set_xml_elem_attribute(view, handle, kValueAttribute, &value, sizeof(value));
        // The handle is released before the result is looked at, so the error return does not leak
        // it.
        delete_xml_elem_handle(view, handle);
        if (result != 0) return PRULI_REPORT(result);
      } else {
        // Elements other than "var" have the value sent to them as an event, in the last argument.
        // The handler's result is not used, so a failure there does not stop the walk.
        call_event_handler(view, kEventSystem, at, now, kMarkupSetValue, 0, 0, value);
      }
      // A handler may have edited the tree: continue behind the element as
      // it stands now.
      element = get_svgml_elem(view, at, 0);
      if (element == nullptr) break;
      own_size = element->own_size;
    }
    at += own_size;
  }
  return 0;
}

int set_data_binding_callback(trove* store, const char* name, int id, const trove_value* value,
                              int reserved, int64_t time, void* user) {
  auto* view = static_cast<svgml*>(user);
  int32_t number;
  // Ids the view does not bind and values that are not s32 are passed over without an error.
  if (IsView(view) && is_trove_id_set(&view->record->bindings, id) && AsS32(value, &number)) {
    set_data_binding_value(view, name, number, 0);
  }
  return 0;
}

// Works in two passes with different conditions. Listeners hear a value of any type, even in
// hidden views. Bindings take only s32 values whose id is active in the store, and only in visible
// views. A view being destroyed is left out of both.
int process_trove_changes_callback(trove* store, const char* name, int id, const trove_value* value,
                                   int reserved, int64_t time, void* first_view) {
  auto* first = static_cast<svgml*>(first_view);
  if (first == nullptr) return 0;
  // 1. Listeners, from the top of the stack down.
  for (svgml* view = Top(first); view != nullptr; view = view->prev) {
    if (!IsView(view) || BeingDestroyed(view)) continue;
    svgml_record* record = view->record;
    // The view callback runs at once and receives the value itself; it needs both a registered
    // callback and the id in the view's own set.
    if (record->trove_callback != nullptr && is_trove_id_set(&record->own, id)) {
      record->trove_callback(view, kEventSystem, kEventView, record->user_data, time, kMarkupSignal,
                             id, name, value, record->trove_user_data);
    }
    for (const svgml_widget_listener& slot : record->widgets) {
      // Element 0 marks a slot without a listener.
      if (slot.element != 0 && is_trove_id_set(&slot.ids, id)) {
        // Posted rather than called, and without the value: the widget learns only the id.
        post_event_handler(view, kEventSystem, slot.element, time, kMarkupChange, kTroveChange, id,
                           PRULI_UNDEFINED);
      }
    }
  }
  // 2. Bindings of the views on screen.
  int32_t number;
  if (store != nullptr && is_trove_id_active(store, id) && AsS32(value, &number)) {
    for (svgml* view = find_topmost_visible_svgml(first); view != nullptr;
         view = find_previous_visible_svgml(view)) {
      if (!BeingDestroyed(view) && is_trove_id_set(&view->record->bindings, id)) {
        set_data_binding_value(view, name, number, 0);
      }
    }
  }
  return 0;
}

// Keeps names in insertion order and entries in name order, so a search can halve the entries
// while a key, being an offset in the name area, stays the same when later names arrive or the
// block grows.
uint32_t create_data_binding(svgml* view, const char* name, int32_t value) {
  if (!IsView(view) || name == nullptr || name[0] == '\0') {
    PRULI_REPORT(kPruliInvalid);
    return kNoKey;
  }
  gluecontext* ctx = view->ctx;
  auto* block = static_cast<uint8_t*>(glueGetDataContext(ctx));
  if (block == nullptr) {
    block = static_cast<uint8_t*>(glueAllocMemory(ctx, kDataContextKind, kDataContextInitialSize));
    if (block == nullptr) {
      PRULI_REPORT(kPruliNoMemory);
      return kNoKey;
    }
    if (glueSetDataContext(ctx, block) != 0) {
      // The context has not taken the block, so it must be freed here.
      glueFreeMemory(ctx, block);
      PRULI_REPORT(kPruliInvalid);
      return kNoKey;
    }
    SetWord(block, 0, kDataContextInitialSize);
    SetWord(block, 4, 0);
    SetWord(block, 8, 0);
  }

  uint32_t size = Word(block, 0), used = Word(block, 4), count = Word(block, 8);
  uint32_t low = 0, high = count;
  // Without a match, low ends as the index where the name belongs. With "a" and "c" stored, "b"
  // first compares with "c" and sets high to 1, then with "a" and sets low to 1.
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    int order = pruli_strcmp(NameOf(block, size, middle), name);
    // A known name gets its value replaced and returns its first key; nothing is appended.
    if (order == 0) {
      SetWord(block, EntryAt(size, middle) + 4, static_cast<uint32_t>(value));
      return Word(block, EntryAt(size, middle));
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }

  uint32_t length = static_cast<uint32_t>(pruli_strlen(name));
  // Summed in 64 bits so that it cannot wrap. With names of 10 characters the sixth needs 55 + 10
  // + 40 + 25 = 130 bytes; that exceeds 128 by 2, the step is raised to 128, and the block becomes
  // 256 bytes.
  uint64_t needed = uint64_t{used} + length + uint64_t{kDataEntrySize} * count + kDataReserve;
  if (needed > size) {
    uint64_t grow = needed - size;
    if (grow < kDataContextInitialSize) grow = kDataContextInitialSize;
    uint64_t new_size = (uint64_t{size} + grow + 7) & ~uint64_t{7};
    if (new_size > 0x7FFFFFFF) {
      PRULI_REPORT(kPruliNoMemory);
      return kNoKey;
    }
    auto* grown = static_cast<uint8_t*>(
        glueReallocMemory(ctx, kDataContextKind, block, static_cast<int>(new_size)));
    if (grown == nullptr) {
      PRULI_REPORT(kPruliNoMemory);
      return kNoKey;
    }
    uint32_t entries = kDataEntrySize * count;
    // Reallocation leaves the entries at the old end, but they are addressed from the new one.
    // Growing from 128 to 256 with five entries moves 40 bytes from offset 88 to 216.
    pruli_memmove(grown + new_size - entries, grown + size - entries, static_cast<int>(entries));
    block = grown;
    size = static_cast<uint32_t>(new_size);
    SetWord(block, 0, size);
    // The block may have moved, so the context must be given the new address.
    glueSetDataContext(ctx, block);
  }

  // Entries from `low` on move one place down to make room.
  if (low < count) {
    uint32_t moved = kDataEntrySize * (count - low);
    // With size 128, three entries and low 1, this moves 16 bytes from offset 104 to 96 and frees
    // entry 1 at 112. The ranges can overlap, hence memmove.
    pruli_memmove(block + EntryAt(size, count), block + EntryAt(size, count - 1),
                  static_cast<int>(moved));
  }
  uint32_t key = used;
  pruli_memcpy(block + kDataHeaderSize + used, name, static_cast<int>(length + 1));
  SetWord(block, EntryAt(size, low), key);
  SetWord(block, EntryAt(size, low) + 4, static_cast<uint32_t>(value));
  SetWord(block, 4, used + length + 1);
  SetWord(block, 8, count + 1);
  return key;
}

}  // extern "C"
