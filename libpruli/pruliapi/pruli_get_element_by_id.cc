// pruliGetElementById: the first element under a root with an id.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// Turns the id into its interned name number once, then walks the records under the root comparing
// numbers, not strings. The first match in walk order is returned as a temporary handle. The
// result 0 covers both an absent id and a failure; a root that does not resolve also gives 0, with
// no report made here.
extern "C" void pruli_get_element_by_id_function(void) {}

extern "C" {

uint32_t pruliGetElementById(svgml* view, uint32_t root, const char* id, const char* ns) {
  static constexpr char kFunction[] = "pruliGetElementById";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if (pruliapi::IsSpecial(root))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementSpecial, nullptr), 0u;
  if (id == nullptr || id[0] == '\0') {
    return PRULI_API_FAIL(kPruliInvalid, "Id must not be null or empty string", nullptr), 0u;
  }
  // A text never interned cannot be any element's id.
  uint16_t name = find_svgml_name(view, id);
  if (is_existing_name(name) == 0) return 0;
  pruliapi::Range range;
  const svgelement* start;
  if (pruliapi::RootRange(view, root, &range, &start) != pruliapi::RootResult::kOk) return 0;
  pruliapi::Filter filter = pruliapi::MakeFilter(view, ns, start);
  bool broken = false;
  for (uint32_t at = pruliapi::WalkFrom(view, range.begin, range, filter, false, &broken);
       at != SVGML_NO_OFFSET;) {
    const svgelement* element = get_svgml_elem(view, at, 0);
    if (pruliapi::IdOf(element) == name) return pruliapi::TemporaryHandle(view, at);
    at = pruliapi::WalkNext(view, at, element, range, filter, false, &broken);
  }
  // Reached only when the walk ended without a match. The flag separates a walk that was cut short
  // from an id that is simply absent, which is no error.
  if (broken) return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, id), 0u;
  return 0;
}

}  // extern "C"
