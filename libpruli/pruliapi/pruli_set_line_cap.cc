// pruliSetLineCap: 1 a butt cap, 0 a round one; other values change nothing.
#include "pruliapi/drawing_api.h"
#include "pruliapi/frame.h"

extern "C" void pruli_set_line_cap_function(void) {}

extern "C" {

int pruliSetLineCap(svgml_drawing* context, int cap) {
  static constexpr char kFunction[] = "pruliSetLineCap";
  if (context == nullptr) return PRULI_API_FAIL(kPruliInvalid, "Context must not be null", nullptr);
  if (cap == 1) pruliapi::CurrentState(context).line_cap = pruliapi::kCapButt;
  if (cap == 0) pruliapi::CurrentState(context).line_cap = pruliapi::kCapRound;
  return 0;
}

}  // extern "C"
