// Outside input of the document model: the read-only name part of a
// compiled markup file, view paths from markup, element handle values from
// widgets and the host, and view data buffers received from the peer.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_fuzz_engine.h"
#include "svgml/view_data.h"

namespace {

struct Engine : svgml_fuzz::Engine {
  // Creates a view and puts it behind the last view of the context. When the new view is already
  // what glueGetSVGML returns, there is no other place to move it to. Returns null when creation
  // fails, so callers test for that.
  svgml* View(const char* path) {
    svgml* view = create_svgml(ctx, path, 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    if (view != nullptr && glueGetSVGML(ctx) != view) {
      svgml* tail = static_cast<svgml*>(glueGetSVGML(ctx));
      while (tail->next != nullptr) tail = tail->next;
      move_svgml(view, tail);
    }
    return view;
  }
};

// Reads four bytes, lowest first, from any position. Bytes past the end count as zero: a rest of
// 01 02 gives 0x0201.
uint32_t Word(const uint8_t* data, size_t size, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && at + i < size; i++) value |= static_cast<uint32_t>(data[at + i]) << (8 * i);
  return value;
}

// A read-only name part: lookups, ids and new names after it.
void Names(Engine& engine, const uint8_t* data, size_t size) {
  // An odd last byte is dropped, so the part holds whole 16-bit units. The vector must outlive
  // each use of the names, as the view's record gets a bare pointer to it.
  std::vector<uint8_t> rom(data, data + (size & ~size_t{1}));
  svgml* view = engine.View("names.svgml");
  if (view == nullptr) return;
  view->record->names.rom = rom.data();
  view->record->names.rom_size = static_cast<uint32_t>(rom.size());
  const char* texts[] = {"*", "a", "foo", "root-view"};
  for (const char* text : texts) {
    uint16_t id = find_svgml_name(view, text);
    // What was found under a text must read back as the same text; ids 0 and 1 are left out of the
    // check.
    if (id > 1 && std::strcmp(get_svgml_name(view, id), text) != 0) __builtin_trap();
  }
  for (size_t at = 0; at + 1 < size; at += 2) {
    auto id = static_cast<uint16_t>(Word(data, size, at));
    const char* text = get_svgml_name(view, id);
    // A name that passes validation but is longer than the whole part must have run past its end.
    if (validate_svgml_name(view, id) && std::strlen(text) > rom.size()) __builtin_trap();
  }
  uint16_t added = create_svgml_name(view, "added-name");
  if (added != 0 && std::strcmp(get_svgml_name(view, added), "added-name") != 0) __builtin_trap();
  svgml_name_statistics stats;
  count_name_buffer_statistics(view, &stats);
  // The engine belongs to the caller and is destroyed after `rom`, so the pointer has to leave the
  // record before this function returns.
  view->record->names.rom = nullptr;
  view->record->names.rom_size = 0;
}

// Paths: construction, normalisation and lookup.
void Paths(Engine& engine, const uint8_t* data, size_t size) {
  // Starts with one empty path, so the list has at least one entry and the modulo below never
  // divides by zero.
  std::vector<std::string> paths(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      paths.emplace_back();
    } else {
      paths.back() += static_cast<char>(data[i]);
    }
  }
  svgml* parent = engine.View("dir/base.svgml");
  for (size_t i = 0; i < paths.size() && i < 16; i++) {
    // Varies parent and flag independently: even indexes pass the parent, and 1, 4, 7, 10 and 13
    // ask for a place after it. Index 1 thus has the flag without a parent, index 4 has both.
    uint32_t flags = SVGML_LOAD_CONSTRUCT_ONLY | (i % 3 == 1 ? SVGML_LOAD_AFTER_PARENT : 0);
    svgml* view = construct_svgml(i % 2 == 0 ? parent : nullptr, engine.ctx, paths[i].c_str(), 400, 400, flags, nullptr,
                                  nullptr, nullptr, nullptr);
    if (view != nullptr && std::strlen(view->record->path) >= kSvgmlPathSize) __builtin_trap();
    char out[kSvgmlPathSize];
    make_svgml_path(engine.ctx, paths[i].c_str(), paths[(i + 1) % paths.size()].c_str(), out, sizeof(out));
    if (parent != nullptr) find_svgml_by_path(parent, paths[i].c_str());
  }
}

// Handle values: only the issued ones may name an element.
void Handles(Engine& engine, const uint8_t* data, size_t size) {
  svgml* view = engine.View("handles.svgml");
  if (view == nullptr) return;
  view->state_flags |= SVGML_STATE_READING;
  update_svgml_state(view);
  // Mirrors the handles that are valid right now. It must follow each operation below exactly, or
  // the trap would fire on a handle that was properly given out.
  std::set<uint32_t> issued;
  uint32_t group = append_xml_elem_to_svgml_buffer(view, 0, SVGML_TYPE_G);
  issued.insert(group);
  for (int i = 0; i < 4 && group != 0; i++)
    issued.insert(append_xml_elem_to_svgml_buffer(view, group, SVGML_TYPE_RECT));
  for (uint32_t h = get_first_xml_elem(view, 0); h != 0; h = get_next_xml_elem(view, 1, 0, h)) {
    issued.insert(get_copy_of_xml_elem_handle(view, h));
  }
  for (size_t at = 0; at + 4 <= size; at += 4) {
    uint32_t value = Word(data, size, at);
    svgelement* element = get_svgelem(view, value, nullptr);
    if (element != nullptr && issued.count(value) == 0) __builtin_trap();
    // `data[at]` is the lowest byte of `value`, so the handle's own low bits choose what is done
    // with it.
    switch (data[at] & 3) {
      case 0:
        if (delete_xml_elem_handle(view, value) == 0) issued.erase(value);
        break;
      case 1: {
        // Stepping uses up the handle passed in, so it leaves the set and the returned one enters.
        // The top bit of the byte selects 1 or 2 as the second argument.
        uint32_t next = get_next_xml_elem(view, 1 + (data[at] >> 7), 0, value);
        issued.erase(value);
        if (next != 0) issued.insert(next);
        break;
      }
      case 2:
        if (element != nullptr && delete_xml_elem(view, value) == 0) {
          // The subtree went: every handle on it is empty now.
          std::set<uint32_t> live;
          for (uint32_t h : issued) {
            if (get_svgelem(view, h, nullptr) != nullptr) live.insert(h);
          }
          issued = live;
        }
        break;
      default:
        get_xml_elem_id(view, value);
        break;
    }
  }
}

// A received view data buffer: checked, then used.
void ViewData(Engine& engine, const uint8_t* data, size_t size) {
  if (size < kViewDataHeaderSize) return;
  svgml* view = engine.View("data.svgml");
  if (view == nullptr) return;
  auto* buffer = static_cast<view_data_buffer*>(glueAllocMemory(engine.ctx, 4, static_cast<int>(size)));
  if (buffer == nullptr) return;
  std::memcpy(buffer, data, size);
  // These fields came in with the copied bytes. The links are cleared and the size is set to the
  // real length before the buffer is handed to the view.
  buffer->prev = nullptr;
  buffer->next = nullptr;
  buffer->size = static_cast<uint32_t>(size);
  if (relocate_view_data(view, buffer) != 0) {
    glueFreeMemory(engine.ctx, buffer);
    return;
  }
  // From here on cleanup goes through the view, not through the buffer pointer as after a failed
  // relocation.
  if (check_view_data_validity(view, 0) != 0) {
    delete_view_data(view);
    return;
  }
  for (size_t at = kViewDataHeaderSize; at + 4 <= size && at < 256; at += 4) {
    uint32_t value = Word(data, size, at);
    uint32_t block_size = 0;
    auto* p = static_cast<uint8_t*>(get_view_data_pointer(view, value, &block_size));
    auto* base = reinterpret_cast<uint8_t*>(buffer);
    // A block that resolves must start behind the header and end inside the received bytes.
    if (p != nullptr && (p < base + kViewDataHeaderSize || p + block_size > base + size)) __builtin_trap();
  }
  // Asks for 1 to 256 bytes. An allocation and its release must leave data that still passes the
  // check.
  datahandle h = alloc_view_data(view, static_cast<int32_t>(data[0]) + 1);
  if (h != 0) free_view_data(view, h);
  if (check_view_data_validity(view, 0) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made on the first run and kept for the life of the process; each run empties it.
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  if (size == 0) return 0;
  Engine engine;
  const uint8_t* rest = data + 1;
  size_t length = size - 1;
  // The low two bits of the first byte pick the target and that byte is not passed on: 0x06 goes
  // to Handles.
  switch (data[0] & 3) {
    case 0:
      Names(engine, rest, length);
      break;
    case 1:
      Paths(engine, rest, length);
      break;
    case 2:
      Handles(engine, rest, length);
      break;
    default:
      ViewData(engine, rest, length);
      break;
  }
  return 0;
}
