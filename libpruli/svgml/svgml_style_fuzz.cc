// Style-sheet text from files through the sheet grammar, as a linked sheet
// is read inside a face: the rules it leaves must be well-formed records
// in the style cache, and styling the face's elements by them must hold.
// The same bytes are compiled as a selector.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>

#include "glue/glue.h"
#include "svgml/svgml.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_fuzz_engine.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_style.h"
#include "svgml/svgml_style_cache.h"
#include "svgml/svgml_style_sheet.h"

namespace {

using svgml_fuzz::CheckTree;
using svgml_fuzz::Engine;

constexpr char kFace[] =
    "<svg id='f'><g id='g' class='a b'><rect id='r' class='a hand' apply-style='at-load'/>"
    "<text id='t' class='b'/></g><section id='s'><rect id='x'/></section>";

// A rule's record holds its selector, strings and declarations.
void CheckRule(svgml*, svgelement* element) {
  if ((element->type & SVGML_ELEM_TYPE_MASK) != SVGML_TYPE_STYLE) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(element);
  uint16_t selector = static_cast<uint16_t>(bytes[20] | bytes[21] << 8);
  uint16_t strings = static_cast<uint16_t>(bytes[22] | bytes[23] << 8);
  uint32_t used = kStyleBufferOffset + selector + strings + kStyleDeclarationSize * bytes[26];
  if (selector < 2 || used > element->own_size) __builtin_trap();
  for (int i = 0; i < bytes[26]; i++) {
    const char* name = nullptr;
    uint32_t datatype = 0;
    const void* value = nullptr;
    if (get_style_attribute_info(element, i, &name, &datatype, &value) != 0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  if (size > 1 << 16) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  Engine engine;
  svgml* view = create_svgml(engine.ctx, "fuzz.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  if (view == nullptr || create_parser(view) != 0) return 0;
  parse_svgml(view, -1, kFace);
  auto* parser = static_cast<svgml_parser*>(view->record->parser);
  // As a linked sheet is read: its level on a guard above the face's.
  uint32_t depth = parser->depth;
  const svgml_fsm_entry* below = parser->states[depth];
  parser->states[depth] = css_sheet_guard;
  if (push_svgml_fsm(parser, css_reset, 1) == 0) {
    size_t split = size > 0 ? data[0] % (size + 1) : 0;
    parse_svgml(view, static_cast<int>(split), text);
    parse_svgml(view, static_cast<int>(size - split), text + split);
    view->state_flags |= SVGML_STATE_READING | SVGML_STATE_EDITABLE;
    finish_style_sheet(parser, depth);
    view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING | SVGML_STATE_EDITABLE);
  }
  parser->depth = depth;
  parser->states[depth] = below;
  parse_svgml(view, -1, "<rect id='after' class='a b hand'/></svg>");
  parse_svgml_finish(view);
  delete_parser(view);
  CheckTree(view, view->first_offset, view->end_offset, CheckRule);
  if (style_cache_validate_offsets(view) != 0) __builtin_trap();
  // Styled again at preload, and every element by every rule.
  view->state_flags |= SVGML_STATE_READING | SVGML_STATE_EDITABLE;
  finalize_svgml(view, 3);
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) __builtin_trap();
    uint32_t scope = create_temporary_handle_stack(engine.ctx);
    apply_matching_styles(view, get_xml_elem_handle(view, at));
    delete_temporary_handle_stack(engine.ctx, scope);
    element = get_svgml_elem(view, at, 0);
    if (element == nullptr) __builtin_trap();
    at += element->own_size;
  }
  // The bytes as a selector of a fresh rule.
  uint32_t scope = create_temporary_handle_stack(engine.ctx);
  uint32_t root = get_xml_elem_handle(view, view->first_offset);
  uint32_t style = alloc_xml_elem_to_svgml_buffer(view, view->end_offset, root, SVGML_STYLE_SHEET_RULE_WORD);
  if (style != 0) {
    parse_and_set_style_selector(view, style, text, static_cast<int>(size < 600 ? size : 600));
    resize_svgstyle_buffer(view, style, 0);
    delete_xml_elem(view, style);
  }
  delete_temporary_handle_stack(engine.ctx, scope);
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING | SVGML_STATE_EDITABLE);
  CheckTree(view, view->first_offset, view->end_offset, CheckRule);
  return 0;
}
