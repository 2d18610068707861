// StrongBox cryptography of the simulated board (see sb_crypto.h), on OpenSSL.
#include "xtee/sb_crypto.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace xtee::sb {

bool RandomBytes(uint8_t* out, size_t length) {
  return RAND_bytes(out, static_cast<int>(length)) == 1;
}

void Sha256(const uint8_t* data, size_t length, uint8_t out[32]) { SHA256(data, length, out); }

void CheckValue(const uint8_t key[kBaseKeySize], uint8_t out[kBaseKeySize]) {
  uint8_t digest[32];
  Sha256(key, kBaseKeySize, digest);
  for (size_t i = 0; i < kBaseKeySize; ++i) out[i] = key[i] ^ digest[i];
  Wipe(digest, sizeof(digest));
}

void RotKey(const uint8_t base[kBaseKeySize], const uint8_t tee_nonce[kNonceSize],
            const uint8_t sb_nonce[kNonceSize], uint8_t key[32]) {
  static constexpr char kLabel[] = "strongbox rot";
  uint8_t input[sizeof(kLabel) + kBaseKeySize + 2 * kNonceSize];
  size_t at = 0;
  std::memcpy(input + at, kLabel, sizeof(kLabel));
  at += sizeof(kLabel);
  std::memcpy(input + at, base, kBaseKeySize);
  at += kBaseKeySize;
  std::memcpy(input + at, tee_nonce, kNonceSize);
  at += kNonceSize;
  std::memcpy(input + at, sb_nonce, kNonceSize);
  at += kNonceSize;
  Sha256(input, at, key);
  Wipe(input, sizeof(input));
}

namespace {

bool Gcm(bool seal, const uint8_t key[32], const uint8_t iv[kIvSize], const char* aad,
         const uint8_t* in, size_t length, uint8_t* out, uint8_t* tag) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int n = 0;
  bool ok =
      EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, seal ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvSize), nullptr) == 1 &&
      EVP_CipherInit_ex(ctx, nullptr, nullptr, key, iv, seal ? 1 : 0) == 1;
  if (ok && aad != nullptr && aad[0] != '\0') {
    ok = EVP_CipherUpdate(ctx, nullptr, &n, reinterpret_cast<const uint8_t*>(aad),
                          static_cast<int>(std::strlen(aad))) == 1;
  }
  if (ok && length > 0) ok = EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(length)) == 1;
  if (ok && !seal) {
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1;
  }
  uint8_t rest[16];
  if (ok) ok = EVP_CipherFinal_ex(ctx, rest, &n) == 1;
  if (ok && seal) {
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  }
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

bool GcmSeal(const uint8_t key[32], const uint8_t iv[kIvSize], const char* aad,
             const uint8_t* plain, size_t length, uint8_t* cipher, uint8_t tag[kTagSize]) {
  return Gcm(true, key, iv, aad, plain, length, cipher, tag);
}

bool GcmOpen(const uint8_t key[32], const uint8_t iv[kIvSize], const char* aad,
             const uint8_t* cipher, size_t length, const uint8_t tag[kTagSize], uint8_t* plain) {
  uint8_t copy[kTagSize];
  std::memcpy(copy, tag, kTagSize);
  return Gcm(false, key, iv, aad, cipher, length, plain, copy);
}

void CommandMac(const uint8_t base[kBaseKeySize], const uint8_t* data, size_t length,
                uint8_t mac[kMacSize]) {
  static constexpr char kLabel[] = "strongbox command mac";
  uint8_t key[32];
  uint8_t input[sizeof(kLabel) + kBaseKeySize];
  std::memcpy(input, kLabel, sizeof(kLabel));
  std::memcpy(input + sizeof(kLabel), base, kBaseKeySize);
  Sha256(input, sizeof(input), key);
  uint8_t full[EVP_MAX_MD_SIZE];
  unsigned int full_len = 0;
  HMAC(EVP_sha256(), key, sizeof(key), data, length, full, &full_len);
  std::memcpy(mac, full, kMacSize);
  Wipe(key, sizeof(key));
  Wipe(input, sizeof(input));
  Wipe(full, sizeof(full));
}

void Wipe(void* data, size_t length) { OPENSSL_cleanse(data, length); }

}  // namespace xtee::sb
