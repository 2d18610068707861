// pruliGetStorageItem: not supported by this engine (95).
#include "pruliapi/frame.h"

extern "C" void pruli_get_storage_item_function(void) {}

extern "C" {

int pruliGetStorageItem(svgml* view, const char* key, char* buffer, int size) {
  static constexpr char kFunction[] = "pruliGetStorageItem";
  pruliapi::Enter(view, kFunction);
  return kPruliNotSupported;
}

}  // extern "C"
