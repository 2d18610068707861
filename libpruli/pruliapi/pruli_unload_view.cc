// pruliUnloadView: pruliUnloadView2 with flag 1.
#include "pruliapi/frame.h"

extern "C" void pruli_unload_view_function(void) {}

extern "C" {

int pruliUnloadView(svgml* view) { return pruliUnloadView2(view, 1); }

}  // extern "C"
