// pruliSetFontFamily: the current font family (interned in the recording view of a drawing
// context).
#include "libc/pruli_string.h"
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"
#include "svgml/svgml_names.h"

extern "C" void pruli_set_font_family_function(void) {}

extern "C" {

int pruliSetFontFamily(svgml_drawing* context, const char* family) {
  static constexpr char kFunction[] = "pruliSetFontFamily";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  if (family == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Family must not be null", nullptr);
  svgml_drawing_state& state = pruliapi::CurrentState(context);
  if (drawing_context_is_paint(context)) {
    pruli_strlcpy(state.family, family, static_cast<int>(sizeof(state.family)));
    return 0;
  }
  const uint16_t name = create_svgml_name(context->base.view, family);
  if (name == 0) return PRULI_API_FAIL(kPruliNoMemory, "Failed to keep the font family", family);
  state.font_family = name;
  return 0;
}

}  // extern "C"
