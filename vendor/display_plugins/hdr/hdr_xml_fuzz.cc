// The parameter loader on any text, as the object's XML property receives
// it (a size, no NUL needed), then the writer on whatever was loaded.
#include <cstdint>
#include <cstring>
#include <memory>

#include "hdr/hdr_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(text.get(), data, size);
  if (size == 0) return 0;  // size 0 means NUL-terminated; not this caller's case
  TMC::TMParams_perCase params{};
  TMC::set_default_vals(params);
  HDR_load_tone_mapping_xml(text.get(), size, &params);
  HDR_save_tone_mapping_xml(&params, nullptr, nullptr, 0);
  return 0;
}
