// pruliIsEqualElement: whether two subtrees are equal element by element.
#include <string.h>

#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"

// Compares two subtrees by walking their records in step through the view's buffer, where a
// subtree is one contiguous run. Both handles become offsets first, and SameRecord then judges
// each pair until the first difference.
extern "C" void pruli_is_equal_element_function(void) {}

namespace {

// The record header the comparison skips: number, type, parent, subtree
// size, own size and the names (compared one by one).
constexpr uint32_t kHeaderBytes = 24;

bool SameRecord(const svgelement* a, const svgelement* b) {
  if (a->type != b->type || a->subtree_size != b->subtree_size || a->own_size != b->own_size)
    return false;
  if (pruliapi::IdOf(a) != pruliapi::IdOf(b) || pruliapi::NsOf(a) != pruliapi::NsOf(b) ||
      pruliapi::ClassOf(a) != pruliapi::ClassOf(b))
    return false;
  // Nothing lies beyond the header here, and the subtraction below would wrap for a smaller size.
  if (a->own_size <= kHeaderBytes) return true;
  return memcmp(reinterpret_cast<const uint8_t*>(a) + kHeaderBytes,
                reinterpret_cast<const uint8_t*>(b) + kHeaderBytes,
                a->own_size - kHeaderBytes) == 0;
}

}  // namespace

extern "C" {

int pruliIsEqualElement(svgml* view, uint32_t a, uint32_t b) {
  static constexpr char kFunction[] = "pruliIsEqualElement";
  pruliapi::Enter(view, kFunction);
  if (a == PRULI_NULL_ELEMENT || b == PRULI_NULL_ELEMENT) return 0;
  if (pruliapi::IsSpecial(a) || pruliapi::IsSpecial(b)) return a == b ? 1 : 0;
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0;
  uint32_t at_a, at_b;
  const svgelement* first = pruliapi::Resolve(view, a, &at_a);
  const svgelement* second = pruliapi::Resolve(view, b, &at_b);
  if (first == nullptr || second == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), 0;
  // Two handles to one element need no walk.
  if (at_a == at_b) return 1;
  const uint32_t end_a = at_a + first->subtree_size;
  while (at_a < end_a) {
    const svgelement* x = get_svgml_elem(view, at_a, 0);
    // The second walk has no end of its own: the first pair must agree on subtree_size, and the
    // buffer's end bounds it as well.
    const svgelement* y = at_b < view->end_offset ? get_svgml_elem(view, at_b, 0) : nullptr;
    // A size of 0 would never advance the walk.
    if (x == nullptr || y == nullptr || x->own_size == 0) return 0;
    if (!SameRecord(x, y)) return 0;
    // A subtree at 100 of size 72 with records of 40 and 32 bytes is visited at 100 and 140,
    // ending at 172.
    at_a += x->own_size;
    at_b += y->own_size;
  }
  return 1;
}

}  // extern "C"
