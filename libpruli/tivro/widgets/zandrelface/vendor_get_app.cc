// The firmware's engine runs the low-power vendor app.
#include "tivro/widgets/zandrelface/vendor_app.h"

extern "C" int pruliGetApp(glueviewcontext* view, int ignored, pruli_application* out) {
  return tivro_vendor_lopower_app(view, ignored, out);
}
