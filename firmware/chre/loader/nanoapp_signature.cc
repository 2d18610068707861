// The signed-binary trailer and the check against the firmware's key; the
// ECDSA verification itself is the build's verifier (OpenSSL on the host,
// Mbed TLS on the MCU and the 32-bit build).

#include "chre/loader/nanoapp_signature.h"

#include <cstring>

#include "chre/loader/nanoapp_signing_key.h"
#include "chre/platform/log.h"

namespace chre {
namespace {

// The ELF length the trailer records, or false when it does not fit.
bool ReadTrailer(const uint8_t* bytes, size_t length, size_t* elfLength) {
  if (length < kNanoappSignatureTrailerSize) return false;
  const uint8_t* magic = bytes + length - sizeof(kNanoappSignatureMagic);
  if (std::memcmp(magic, kNanoappSignatureMagic, sizeof(kNanoappSignatureMagic)) != 0) {
    return false;
  }
  const uint8_t* recorded = magic - sizeof(uint32_t);
  const uint32_t n = uint32_t{recorded[0]} | uint32_t{recorded[1]} << 8 |
                     uint32_t{recorded[2]} << 16 | uint32_t{recorded[3]} << 24;
  if (n != length - kNanoappSignatureTrailerSize) return false;
  *elfLength = n;
  return true;
}

}  // namespace

bool verifyNanoappSignature(const void* binary, size_t length,
                            const uint8_t (&publicKey)[kNanoappPublicKeySize], size_t* elfLength) {
  const auto* bytes = static_cast<const uint8_t*>(binary);
  size_t n = 0;
  if (bytes == nullptr || !ReadTrailer(bytes, length, &n)) {
    LOGE("Nanoapp binary carries no signature trailer");
    return false;
  }
  switch (verifyEcdsaP256Sha256(publicKey, bytes, n, bytes + n)) {
    case SignatureCheck::kValid:
      *elfLength = n;
      return true;
    case SignatureCheck::kBadKey:
      LOGE("Nanoapp signing key is invalid");
      return false;
    case SignatureCheck::kInvalid:
      break;
  }
  LOGE("Nanoapp signature does not verify");
  return false;
}

bool authenticateNanoappBinary(const void* binary, size_t length, size_t* elfLength) {
  return verifyNanoappSignature(binary, length, kNanoappSigningPublicKey, elfLength);
}

}  // namespace chre
