// pruliSetLocaleTexts: installs the locale texts.
#include "glue/glue.h"
#include "pruliapi/frame.h"
#include "pruliapi/views.h"

extern "C" void pruli_set_locale_texts_function(void) {}

extern "C" {

int pruliSetLocaleTexts(svgml* view, const glue_locale_text* texts, int count) {
  static constexpr char kFunction[] = "pruliSetLocaleTexts";
  pruliapi::Enter(view, kFunction);
  if (!pruliapi::IsValidView(view))
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kInvalidView, nullptr), kPruliInvalid;
  const int result = glueSetLocaleTexts(view->ctx, texts, count);
  if (result != 0) return PRULI_API_FAIL(result, "Failed to set locale texts", nullptr);
  return 0;
}

}  // extern "C"
