// The host's ECDSA P-256 verifier: OpenSSL.

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "chre/loader/nanoapp_signature.h"

namespace chre {
namespace {

// Imports the raw point as an EVP key through a parameter list that names the curve and carries
// the octets. Null means any step failed; otherwise the caller owns the key and frees it.
EVP_PKEY* PublicKey(const uint8_t (&point)[kNanoappPublicKeySize]) {
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* key = nullptr;
  // Each step needs the one before it, so the chain stops at the first failure and the frees below
  // accept whatever is still null.
  if (builder != nullptr && context != nullptr &&
      OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) == 1 &&
      OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point)) ==
          1 &&
      (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr &&
      EVP_PKEY_fromdata_init(context) == 1) {
    if (EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) key = nullptr;
  }
  OSSL_PARAM_free(params);
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_BLD_free(builder);
  return key;
}

// The signature is 64 raw bytes, r then s, each 32 bytes big-endian. EVP expects DER, so the pair
// is rebuilt as an ECDSA_SIG and encoded first.
bool VerifyP256(EVP_PKEY* key, const uint8_t* message, size_t length, const uint8_t* signature) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(signature, 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature + 32, 32, nullptr);
  bool ok = false;
  if (sig != nullptr && r != nullptr && s != nullptr && ECDSA_SIG_set0(sig, r, s) == 1) {
    // Without this the BN_free calls below would free both numbers a second time. If set0 fails
    // they still belong here and are freed there.
    r = s = nullptr;  // owned by sig
    unsigned char* der = nullptr;
    // A null der makes OpenSSL allocate the output, hence the OPENSSL_free.
    const int derLength = i2d_ECDSA_SIG(sig, &der);
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    // Only 1 means verified; errors can be negative, so a plain truth test would accept them.
    ok = derLength > 0 && digest != nullptr &&
         EVP_DigestVerifyInit(digest, nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(digest, der, static_cast<size_t>(derLength), message, length) == 1;
    EVP_MD_CTX_free(digest);
    OPENSSL_free(der);
  }
  BN_free(r);
  BN_free(s);
  ECDSA_SIG_free(sig);
  return ok;
}

}  // namespace

// Only a key that can't be built gives kBadKey. Every failure inside VerifyP256, even a failed
// allocation, gives kInvalid.
SignatureCheck verifyEcdsaP256Sha256(const uint8_t (&publicKey)[kNanoappPublicKeySize],
                                     const uint8_t* message, size_t length,
                                     const uint8_t* signature) {
  EVP_PKEY* key = PublicKey(publicKey);
  if (key == nullptr) return SignatureCheck::kBadKey;
  const bool ok = VerifyP256(key, message, length, signature);
  EVP_PKEY_free(key);
  return ok ? SignatureCheck::kValid : SignatureCheck::kInvalid;
}

}  // namespace chre
