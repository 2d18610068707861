// Binary token databases, as an image's "TKDB" block carries them.
#include <android/log.h>

#include <cstddef>
#include <cstdint>

#include "pw_tokenizer/detokenize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto detokenizer = pw::tokenizer::Detokenizer::FromBinary(
      pw::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));
  if (detokenizer.ok() && size >= 4) {
    (void)detokenizer->Detokenize(
        pw::span<const std::byte>(reinterpret_cast<const std::byte*>(data), 4));
  }
  return 0;
}
