// Document-order walks of the API's search and navigation functions.
#include "pruliapi/walk.h"

#include "log/log.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_names.h"

// Finds elements in a view's flat buffer by offset arithmetic: adding own_size enters the
// children, adding subtree_size jumps past them. A search turns a root handle into a Range and a
// start element, makes a Filter from that element, and then calls WalkFrom and WalkNext. No
// position is kept here, so the caller carries the offset from one match to the next.
extern "C" void walk_function(void) {}

namespace pruliapi {
namespace {

constexpr uint16_t kNoName = 0;
constexpr int8_t kDisplayNone = -32;

bool HasNames(const svgelement* element) {
  // Elements without this class bit have no id, ns or class_name to read, so the getters below
  // give kNoName for them.
  return ((element->type & SVGML_ELEM_TYPE_MASK) & SVGML_CLASS_IDENTITY) != 0;
}

}  // namespace

uint16_t IdOf(const svgelement* element) { return HasNames(element) ? element->id : kNoName; }
uint16_t NsOf(const svgelement* element) { return HasNames(element) ? element->ns : kNoName; }
uint16_t ClassOf(const svgelement* element) {
  return HasNames(element) ? element->class_name : kNoName;
}

bool IsDisplayable(const svgelement* element) {
  if (((element->type & SVGML_ELEM_TYPE_MASK) & SVGML_CLASS_PRESENTATION) == 0) return false;
  // An element that ends before the display byte has no value to read and counts as displayable.
  if (element->own_size <= kSvgmlDisplayOffset) return true;
  int8_t display =
      static_cast<int8_t>(reinterpret_cast<const uint8_t*>(element)[kSvgmlDisplayOffset]);
  return display != kDisplayNone;
}

Filter MakeFilter(svgml* view, const char* text, const svgelement* start) {
  Filter filter;
  if (text != nullptr && text[0] == '*' && text[1] == '\0') {
    filter.any = true;
  } else if (text == nullptr || text[0] == '\0') {
    filter.ns = start != nullptr ? NsOf(start) : kNoName;
  } else {
    uint16_t name = find_svgml_name(view, text);
    if (is_existing_name(name) == 0) {
      // Kept apart from ns 0, which would match the elements without a namespace.
      filter.never = true;
    } else {
      filter.ns = name;
    }
  }
  return filter;
}

bool Passes(const Filter& filter, const svgelement* element) {
  if (filter.never) return false;
  return filter.any || NsOf(element) == filter.ns;
}

RootResult RootRange(svgml* view, uint32_t root, Range* out, const svgelement** out_start) {
  *out_start = nullptr;
  if (IsSpecial(root)) return RootResult::kSpecial;
  if (root == PRULI_NULL_ELEMENT) {
    out->begin = view->first_offset;
    out->end = view->end_offset;
    out->root = SVGML_NO_OFFSET;
    if (view->first_offset < view->end_offset)
      *out_start = get_svgml_elem(view, view->first_offset, 0);
    return RootResult::kOk;
  }
  uint32_t offset;
  const svgelement* element = Resolve(view, root, &offset);
  if (element == nullptr) return RootResult::kGone;
  // Starts past the root's own part, so the root is never a match. With offset 100, own_size 40
  // and subtree_size 200 the range is 140 to 300; a root without children gives an empty one.
  out->begin = offset + element->own_size;
  out->end = offset + element->subtree_size;
  out->root = offset;
  *out_start = element;
  return RootResult::kOk;
}

uint32_t WalkFrom(svgml* view, uint32_t offset, const Range& range, const Filter& filter,
                  bool displayable, bool* out_broken) {
  *out_broken = false;
  if (filter.never) return SVGML_NO_OFFSET;
  while (offset >= range.begin && offset < range.end) {
    const svgelement* element = get_svgml_elem(view, offset, 0);
    // The size checks also guarantee progress: a zero length would keep the loop at the same
    // offset forever.
    if (element == nullptr || element->own_size < kSvgmlElemHeaderSize ||
        element->subtree_size < element->own_size) {
      *out_broken = true;
      fatal_error(__FILE__, __LINE__, kInvalidElement, nullptr, nullptr, kPruliInvalid);
      return SVGML_NO_OFFSET;
    }
    if (displayable && !IsDisplayable(element)) {
      offset += element->subtree_size;
      continue;
    }
    if (Passes(filter, element)) return offset;
    offset += element->own_size;
  }
  return SVGML_NO_OFFSET;
}

uint32_t WalkNext(svgml* view, uint32_t offset, const svgelement* element, const Range& range,
                  const Filter& filter, bool displayable, bool* out_broken) {
  *out_broken = false;
  // A root lies before its own range, so continuing from it finds nothing; start with WalkFrom at
  // range.begin.
  if (offset < range.begin || offset >= range.end) return SVGML_NO_OFFSET;
  return WalkFrom(view, offset + element->own_size, range, filter, displayable, out_broken);
}

}  // namespace pruliapi
