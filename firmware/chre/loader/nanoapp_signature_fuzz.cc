// The signature check on arbitrary binaries, each in a buffer of exactly its
// length: the trailer's recorded length and magic are untrusted. A binary
// that verifies must give the length the trailer leaves for the ELF image.
// Seeds: the build's signed test nanoapps (chre_nanoapp_signature_fuzz_seeds).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chre/loader/nanoapp_signature.h"
#include "pw_log/host_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto quiet = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
  (void)quiet;
  std::vector<uint8_t> binary(data, data + size);
  size_t elfLength = 0;
  if (chre::authenticateNanoappBinary(binary.data(), binary.size(), &elfLength) &&
      elfLength + chre::kNanoappSignatureTrailerSize != size) {
    __builtin_trap();
  }
  return 0;
}
