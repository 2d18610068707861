// pruliPrintElementCounts: the view's elements counted by tag.
#include "log/log.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"

extern "C" void pruli_print_element_counts_function(void) {}

namespace {

struct TagCount {
  uint32_t type;
  uint32_t count;
};
constexpr int kMaxTags = 64;

}  // namespace

extern "C" {

int pruliPrintElementCounts(svgml* view) {
  static constexpr char kFunction[] = "pruliPrintElementCounts";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr);
  TagCount tags[kMaxTags] = {};
  int used = 0;
  uint32_t total = 0, other = 0;
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    const svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr || element->own_size == 0) break;
    const uint32_t type = element->type & SVGML_ELEM_TYPE_MASK;
    int slot = 0;
    while (slot < used && tags[slot].type != type) ++slot;
    if (slot == used && used < kMaxTags) tags[used++].type = type;
    if (slot < used) {
      ++tags[slot].count;
    } else {
      ++other;
    }
    ++total;
    at += element->own_size;
  }
  for (int slot = 0; slot < used; ++slot) {
    const char* name = xml_elem_tag_type_to_tag_name(tags[slot].type);
    console_printf("%s: %u\n", name != nullptr ? name : "?",
                   static_cast<unsigned>(tags[slot].count));
  }
  if (other != 0) console_printf("other: %u\n", static_cast<unsigned>(other));
  console_printf("Elements: %u, bytes: %u\n", static_cast<unsigned>(total),
                 static_cast<unsigned>(view->end_offset - view->first_offset));
  return 0;
}

}  // extern "C"
