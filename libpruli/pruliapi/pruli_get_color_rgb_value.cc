// pruliGetColorRGBValue: the colour word of a colour name or keyword.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_datatypes.h"

// Resolves a colour name through get_color_value. An invalid view or a null name is reported and
// gives 0, while a name that does not resolve gives PRULI_COLOR_NONE with no report made here.
extern "C" void pruli_get_color_rgb_value_function(void) {}

extern "C" {

uint32_t pruliGetColorRGBValue(svgml* view, const char* name) {
  static constexpr char kFunction[] = "pruliGetColorRGBValue";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), 0u;
  if (name == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Name must not be null", nullptr), 0u;
  uint32_t color = PRULI_COLOR_NONE;
  if (get_color_value(view, name, pruli_strlen(name), &color) != 0) return PRULI_COLOR_NONE;
  return color;
}

}  // extern "C"
