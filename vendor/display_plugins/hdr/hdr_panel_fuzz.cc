// Panel descriptions from outside (any 20 bytes) through the panel setter,
// then a luminance query.
#include <cstdint>
#include <cstring>

#include "hdr/hdr_algorithm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(PanelCharacteristics)) {
    return 0;
  }
  PanelCharacteristics panel;
  memcpy(&panel, data, sizeof(panel));
  // One initialised library object serves all inputs, so panels are set one after another on the
  // same object.
  static HdrLibInterface* lib = [] {
    HdrLibInterface* created = GetHdrLibInterface();
    created->Init();
    return created;
  }();
  HdrPropertyPayload payload{sizeof(panel), HdrProperty_PanelParameters,
                             reinterpret_cast<uintptr_t>(&panel)};
  lib->SetProperty(payload);
  BacklightLuminanceQuery query{};
  // Four bytes after the panel, if present, overwrite the start of the query. With 23 bytes in
  // all, the 20-byte panel is set and the query stays zero.
  if (size >= sizeof(panel) + 4) {
    memcpy(&query, data + sizeof(panel), 4);
  }
  HdrPropertyPayload lum{sizeof(query), HdrProperty_BacklightLuminance,
                         reinterpret_cast<uintptr_t>(&query)};
  lib->GetProperty(lum);
  return 0;
}
