// Fuzz target: one buffer from the host, as the host link hands it to the
// decoder. Whatever the bytes, decoding must neither read outside them nor
// reach a handler with a message that did not verify.

#include <cstddef>
#include <cstdint>

#include "chre/platform/shared/host_protocol_chre.h"
#include "chre_test/recorded_host_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  chre_test::ResetRecorded();
  const bool decoded = chre::HostProtocolChre::decodeMessageFromHost(data, size);
  if (!decoded && !chre_test::Recorded().calls.empty()) __builtin_trap();
  return 0;
}
