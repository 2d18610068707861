// The ECDSA P-256 verifier of the builds without OpenSSL (the MCU image, the
// 32-bit build): Mbed TLS, with its working memory in a static buffer.

#include <mbedtls/ecdsa.h>
#include <mbedtls/ecp.h>
#include <mbedtls/memory_buffer_alloc.h>
#include <mbedtls/sha256.h>

#include "chre/loader/nanoapp_signature.h"

namespace chre {
namespace {

// A P-256 verification with the configuration's small tables peaks between
// 4 and 5 KiB with 64-bit limbs (measured on the host; less with the MCU's
// 32-bit limbs); a smaller buffer fails every check as "does not verify".
alignas(8) uint8_t gWorkingMemory[6 * 1024];

}  // namespace

SignatureCheck verifyEcdsaP256Sha256(const uint8_t (&publicKey)[kNanoappPublicKeySize],
                                     const uint8_t* message, size_t length,
                                     const uint8_t* signature) {
  // Runs on the event-loop thread only; every allocation of one check is
  // freed before it returns, so the buffer starts empty each time.
  mbedtls_memory_buffer_alloc_init(gWorkingMemory, sizeof(gWorkingMemory));
  uint8_t hash[32];
  mbedtls_ecp_group group;
  mbedtls_ecp_point key;
  mbedtls_mpi r;
  mbedtls_mpi s;
  mbedtls_ecp_group_init(&group);
  mbedtls_ecp_point_init(&key);
  mbedtls_mpi_init(&r);
  mbedtls_mpi_init(&s);
  SignatureCheck result = SignatureCheck::kInvalid;
  if (mbedtls_ecp_group_load(&group, MBEDTLS_ECP_DP_SECP256R1) != 0 ||
      mbedtls_ecp_point_read_binary(&group, &key, publicKey, sizeof(publicKey)) != 0 ||
      mbedtls_ecp_check_pubkey(&group, &key) != 0) {
    result = SignatureCheck::kBadKey;
  } else if (mbedtls_sha256_ret(message, length, hash, /*is224=*/0) == 0 &&
             mbedtls_mpi_read_binary(&r, signature, 32) == 0 &&
             mbedtls_mpi_read_binary(&s, signature + 32, 32) == 0 &&
             mbedtls_ecdsa_verify(&group, hash, sizeof(hash), &key, &r, &s) == 0) {
    result = SignatureCheck::kValid;
  }
  mbedtls_mpi_free(&s);
  mbedtls_mpi_free(&r);
  mbedtls_ecp_point_free(&key);
  mbedtls_ecp_group_free(&group);
  mbedtls_memory_buffer_alloc_free();
  return result;
}

}  // namespace chre
