// pruliGetLineCap: 1 for a butt cap, 0 for a round one.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_line_cap_function(void) {}

extern "C" {

int pruliGetLineCap(svgml_drawing* context) {
  static constexpr char kFunction[] = "pruliGetLineCap";
  if (context == nullptr)
    return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr), 0;
  const int8_t cap = pruliapi::CurrentState(context).line_cap;
  if (cap == pruliapi::kCapButt) return 1;
  if (cap != pruliapi::kCapRound) PRULI_API_FAIL(kPruliInvalid, "Invalid line cap", nullptr);
  return 0;
}

}  // extern "C"
