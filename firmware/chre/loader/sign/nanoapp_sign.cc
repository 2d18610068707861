/*
 * Makes P-256 keys and appends signature trailers to ELF images with OpenSSL. Sign hashes and
 * signs the whole ELF, turns OpenSSL's DER signature into fixed-width raw form, then writes image,
 * signature, length and magic in that order. Both functions write their outputs only once every
 * OpenSSL step has succeeded, so a false return leaves the caller's objects as they were.
 */
#include "nanoapp_sign.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "chre/loader/nanoapp_signature.h"

namespace chre::sign {

bool GenerateKey(std::string* privatePem, std::vector<uint8_t>* publicPoint) {
  EVP_PKEY* key = EVP_EC_gen("prime256v1");
  if (key == nullptr) return false;
  bool ok = false;
  BIO* bio = BIO_new(BIO_s_mem());
  uint8_t point[kNanoappPublicKeySize];
  size_t pointLength = 0;
  if (bio != nullptr &&
      PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
      EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point),
                                      &pointLength) == 1 &&
      pointLength == sizeof(point)) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text must be copied before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    privatePem->assign(data, static_cast<size_t>(size));
    publicPoint->assign(point, point + pointLength);
    ok = true;
  }
  BIO_free(bio);
  EVP_PKEY_free(key);
  return ok;
}

bool Sign(const std::string& privatePem, const std::vector<uint8_t>& elf,
          std::vector<uint8_t>* signedImage) {
  BIO* bio = BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size()));
  EVP_PKEY* key =
      bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  // A DER P-256 signature takes at most 72 bytes. derLength goes in as the capacity and comes back
  // as the size used.
  std::vector<uint8_t> der(128);
  size_t derLength = der.size();
  bool ok = key != nullptr && digest != nullptr &&
            EVP_DigestSignInit(digest, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(digest, der.data(), &derLength, elf.data(), elf.size()) == 1;
  uint8_t raw[kNanoappSignatureSize] = {};
  if (ok) {
    // d2i advances the pointer it is given, so it gets a copy.
    const unsigned char* cursor = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derLength));
    // DER integers vary in length; the padding adds leading zeros so that r and s each fill
    // exactly 32 bytes.
    ok = sig != nullptr && BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32) == 32 &&
         BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32) == 32;
    ECDSA_SIG_free(sig);
  }
  EVP_MD_CTX_free(digest);
  EVP_PKEY_free(key);
  BIO_free(bio);
  // The trailer stores the length in 32 bits, so a larger image can't be described.
  if (!ok || elf.size() > UINT32_MAX) return false;
  *signedImage = elf;
  signedImage->insert(signedImage->end(), raw, raw + sizeof(raw));
  const uint32_t n = static_cast<uint32_t>(elf.size());
  // Little-endian, lowest byte first: a length of 0x00012345 is stored as 45 23 01 00.
  for (int shift = 0; shift < 32; shift += 8)
    signedImage->push_back(static_cast<uint8_t>(n >> shift));
  signedImage->insert(signedImage->end(), kNanoappSignatureMagic,
                      kNanoappSignatureMagic + sizeof(kNanoappSignatureMagic));
  return true;
}

}  // namespace chre::sign
