// Dynamic-metadata validation on arbitrary T.35 bytes, as the library reads
// them from a DynMetaDataCheck record: nothing past the bytes given is read.
#include <cstdint>
#include <cstring>
#include <memory>

#include "hdr/hdr_algorithm.h"
#include "hdr/hdr_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) {
    memcpy(bytes.get(), data, size);
  }
  TMC::CheckDynamicMetadata(bytes.get(), static_cast<uint32_t>(size));
  static HdrLibInterface* lib = GetHdrLibInterface();
  DynMetaDataCheck check{0, static_cast<uint32_t>(size), bytes.get()};
  HdrPropertyPayload payload{sizeof(check), HdrProperty_DynMetaDataValidation,
                             reinterpret_cast<uintptr_t>(&check)};
  lib->GetProperty(payload);
  return 0;
}
