#pragma once

// The StrongBox cryptography both ends of the simulated board share: the TEE's
// StrongBox services in xtee_host and the StrongBox applet of ese_sim. One
// definition, linked by both.
//
// - Root of trust: the TEE wraps its RoT record under AES-256-GCM with a key
//   derived from the shared base key and both nonces; the applet unwraps it
//   and answers, under the same key, the SHA-256 of what it read.
// - Command MACs: HMAC-SHA-256 under a key derived from the base key,
//   truncated to 16 bytes.
// - Key sharing: the applet takes the base key with its SHA-256 and answers
//   the key XOR that digest, which the TEE holds as the check value.

#include <cstddef>
#include <cstdint>

namespace xtee::sb {

inline constexpr size_t kBaseKeySize = 32;
inline constexpr size_t kNonceSize = 8;
inline constexpr size_t kIvSize = 12;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kMacSize = 16;
inline constexpr size_t kRotRecordSize = 32;

bool RandomBytes(uint8_t* out, size_t length);
void Sha256(const uint8_t* data, size_t length, uint8_t out[32]);
// The check value of a base key: the key XOR its SHA-256.
void CheckValue(const uint8_t key[kBaseKeySize], uint8_t out[kBaseKeySize]);

// The RoT wrapping key of one establishment.
void RotKey(const uint8_t base[kBaseKeySize], const uint8_t tee_nonce[kNonceSize],
            const uint8_t sb_nonce[kNonceSize], uint8_t key[32]);

// AES-256-GCM with a 12-byte IV and a 16-byte tag; `aad` may be empty.
bool GcmSeal(const uint8_t key[32], const uint8_t iv[kIvSize], const char* aad,
             const uint8_t* plain, size_t length, uint8_t* cipher, uint8_t tag[kTagSize]);
// False when the tag does not authenticate the cipher text.
bool GcmOpen(const uint8_t key[32], const uint8_t iv[kIvSize], const char* aad,
             const uint8_t* cipher, size_t length, const uint8_t tag[kTagSize], uint8_t* plain);

void CommandMac(const uint8_t base[kBaseKeySize], const uint8_t* data, size_t length,
                uint8_t mac[kMacSize]);

// Overwrites a secret so the compiler keeps the stores.
void Wipe(void* data, size_t length);

}  // namespace xtee::sb
