// pruliGetFontFamily: the current font family as text (empty: the default family).
#include "libc/pruli_string.h"
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_names.h"

extern "C" void pruli_get_font_family_function(void) {}

extern "C" {

int pruliGetFontFamily(svgml_drawing* context, char* buffer, int size) {
  static constexpr char kFunction[] = "pruliGetFontFamily";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  if (buffer == nullptr || size <= 0) {
    return PRULI_API_FAIL(kPruliInvalid, "Buffer must not be null", nullptr);
  }
  const svgml_drawing_state& state = pruliapi::CurrentState(context);
  const char* family = state.family;
  if (!drawing_context_is_paint(context)) {
    family = state.font_family != 0 ? get_svgml_name(context->base.view, state.font_family) : "";
    if (family == nullptr) family = "";
  }
  pruli_strlcpy(buffer, family, size);
  return 0;
}

}  // extern "C"
