// pruliGetNameString: the text of an interned name of the view.
#include "pruliapi/frame.h"
#include "svgml/svgml_names.h"

extern "C" void pruli_get_name_string_function(void) {}

extern "C" {

const char* pruliGetNameString(svgml* view, uint32_t name) {
  static constexpr char kFunction[] = "pruliGetNameString";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::HasElements(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  if (name > 0xFFFFu) return nullptr;
  return get_svgml_name(view, static_cast<uint16_t>(name));
}

}  // extern "C"
