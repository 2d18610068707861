#pragma once

// Authentication of a nanoapp binary from the host, before it is opened.
//
// A signed binary is the ELF image followed by a 72-byte trailer:
//
//   offset        size  field
//   0             n     ELF image
//   n             64    ECDSA P-256 signature over SHA-256 of the ELF image:
//                       r then s, each 32 bytes big-endian
//   n + 64        4     n, little-endian
//   n + 68        4     magic "NSG1"
//
// The verifying key is the firmware's setting: the public half (an
// uncompressed P-256 point, 65 bytes) of the key the build setting
// VEK_NANOAPP_SIGNING_KEY names, or of a key the build makes in its own tree
// when the setting is empty; it is generated into the image's
// chre/loader/nanoapp_signing_key.h. The host build verifies with OpenSSL,
// the MCU and 32-bit builds with Mbed TLS; the check around them is the
// same. The signing tool (firmware/chre/loader/sign) writes the format.

#include <cstddef>
#include <cstdint>

namespace chre {

inline constexpr size_t kNanoappSignatureSize = 64;
inline constexpr size_t kNanoappSignatureTrailerSize = kNanoappSignatureSize + 8;
inline constexpr uint8_t kNanoappSignatureMagic[4] = {'N', 'S', 'G', '1'};
inline constexpr size_t kNanoappPublicKeySize = 65;

enum class SignatureCheck { kValid, kInvalid, kBadKey };

// The build's verifier: `signature` (r then s) over SHA-256 of `message`.
SignatureCheck verifyEcdsaP256Sha256(const uint8_t (&publicKey)[kNanoappPublicKeySize],
                                     const uint8_t* message, size_t length,
                                     const uint8_t* signature);

// True when `binary` carries a valid trailer and its signature verifies with
// the firmware's key; *elfLength then receives the ELF image's length.
bool authenticateNanoappBinary(const void* binary, size_t length, size_t* elfLength);

// The same against a given key (tools and tests).
bool verifyNanoappSignature(const void* binary, size_t length,
                            const uint8_t (&publicKey)[kNanoappPublicKeySize], size_t* elfLength);

}  // namespace chre
