// pruliGetElementClass: an element's class text.
#include "pruliapi/frame.h"
#include "pruliapi/walk.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"

// Resolves the element and turns the class name held in its record into text. An element that does
// not resolve gives null, with no report made here.
extern "C" void pruli_get_element_class_function(void) {}

extern "C" {

const char* pruliGetElementClass(svgml* view, uint32_t element) {
  pruliapi::Enter(view, "pruliGetElementClass");
  const svgelement* record = pruliapi::Resolve(view, element, nullptr);
  return record != nullptr ? get_svgml_name(view, pruliapi::ClassOf(record)) : nullptr;
}

}  // extern "C"
