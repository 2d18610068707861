// pruliSetStorageItem: not supported by this engine (95).
#include "pruliapi/frame.h"

extern "C" void pruli_set_storage_item_function(void) {}

extern "C" {

int pruliSetStorageItem(svgml* view, const char* key, const char* value) {
  static constexpr char kFunction[] = "pruliSetStorageItem";
  pruliapi::Enter(view, kFunction);
  return kPruliNotSupported;
}

}  // extern "C"
