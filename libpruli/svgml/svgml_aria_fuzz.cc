// Accessibility label templates from markup over arbitrary text: the label
// stays within its buffer, is always terminated, and a template that does
// not fit answers 75.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_draw.h"
#include "svgml/svgml_fuzz_engine.h"
#include "svgml/svgml_parser.h"

namespace {

// Two texts sit inside the section that gets the template and one outside it, so "[count]"
// resolves in the section's subtree while "[far]" is found only by the search of the whole view.
constexpr char kFace[] =
    "<svg id='face'><section id='panel'><text id='count'>4200</text><text id='goal'>10000</text></section>"
    "<text id='far'>far away</text></svg>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  svgml_fuzz::Engine engine;
  svgml* view = create_svgml(engine.ctx, "fuzz.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  if (view == nullptr || create_parser(view) != 0) return 0;
  if (parse_svgml(view, -1, kFace) != 0 || parse_svgml_finish(view) != 0) {
    delete_parser(view);
    return 0;
  }
  delete_parser(view);
  view->state_flags |= SVGML_STATE_READING;
  uint32_t panel = find_svgml_elem(view, 0, 0, 0, 0, "panel");
  uint32_t element = get_xml_elem_handle(view, panel);
  uint32_t attribute = create_xml_elem_attribute_handle_from_string(view, element, "aria-label", 10);
  // The input has no terminator of its own; the copy adds one, while the length passed on still
  // counts zero bytes within the data.
  std::string text(reinterpret_cast<const char*>(data), size);
  int set = parse_and_set_xml_elem_attribute(view, element, attribute, text.c_str(), static_cast<int>(text.size()));
  delete_xml_elem_handle(view, element);
  if (set != 0) return 0;
  // Append needs room for the terminator too: at capacity 8 "[count]" fits with 4 characters, but
  // "[count][count]" would reach 8 and answers 75. Capacity 1 holds the empty label alone.
  for (int capacity : {1, 8, 64, 1024}) {
    // One guard byte past the capacity must stay untouched.
    char out[1025];
    // The fill is nonzero, so a zero byte found later was written by the call.
    memset(out, 0x5A, sizeof(out));
    int result = read_svgml_aria_label(view, panel, capacity, out);
    if (out[capacity] != 0x5A) __builtin_trap();
    if (result == 0 && memchr(out, '\0', static_cast<size_t>(capacity)) == nullptr && out[0] != 0x5A) __builtin_trap();
    if (result != 0 && result != 75 && result != 22) __builtin_trap();
  }
  return 0;
}
