// pruliGetElementTagName: the tag name of an element's kind.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// Maps the kind stored in an element's record to its tag name, with fixed words for the system and
// application elements, which need no valid view. Failures are reported and give null.
extern "C" void pruli_get_element_tag_name_function(void) {}

extern "C" {

const char* pruliGetElementTagName(svgml* view, uint32_t element) {
  static constexpr char kFunction[] = "pruliGetElementTagName";
  pruliapi::Enter(view, kFunction);
  if (element == PRULI_SYSTEM_ELEMENT) return "SYSTEM";
  if (element == PRULI_APPLICATION_ELEMENT) return "APPLICATION";
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  if (element == PRULI_NULL_ELEMENT)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kElementNull, nullptr), nullptr;
  const svgelement* record = pruliapi::Resolve(view, element, nullptr);
  if (record == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidElement, nullptr), nullptr;
  // The mask keeps only the type bits of the field; other bits set there would change the lookup
  // key.
  const char* name = xml_elem_tag_type_to_tag_name(record->type & SVGML_ELEM_TYPE_MASK);
  // A kind without a tag name gives an empty string, which keeps null for failures.
  return name != nullptr ? name : "";
}

}  // extern "C"
