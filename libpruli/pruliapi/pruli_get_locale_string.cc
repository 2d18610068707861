// pruliGetLocaleString: the locale text of a key.
#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_get_locale_string_function(void) {}

extern "C" {

const char* pruliGetLocaleString(svgml* view, const char* key) {
  static constexpr char kFunction[] = "pruliGetLocaleString";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), nullptr;
  if (key == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Key must not be null", nullptr), nullptr;
  const char* text = glueGetLocaleString(view->ctx, key, static_cast<int>(__builtin_strlen(key)));
  if (text == nullptr) return PRULI_API_FAIL(kPruliNotFound, "No locale text", key), nullptr;
  return text;
}

}  // extern "C"
