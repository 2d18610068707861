#include "chre/loader/nanoapp_signature.h"
#include "chre/platform/log.h"

namespace chre {

// No signature verifier runs on the MCU yet: nothing is authenticated.
bool verifyNanoappSignature(const void* /*binary*/, size_t /*length*/,
                            const uint8_t (&/*publicKey*/)[kNanoappPublicKeySize],
                            size_t* /*elfLength*/) {
  LOGE("No nanoapp signature verifier on this build");
  return false;
}

bool authenticateNanoappBinary(const void* binary, size_t length, size_t* elfLength) {
  static constexpr uint8_t kNoKey[kNanoappPublicKeySize] = {};
  return verifyNanoappSignature(binary, length, kNoKey, elfLength);
}

}  // namespace chre
