#pragma once

// Signing of nanoapp binaries (the format is in chre/loader/nanoapp_signature.h).

#include <cstdint>
#include <string>
#include <vector>

namespace chre::sign {

// Generates a P-256 key: the private key as PEM and the public key as the
// 65-byte uncompressed point. False on failure.
bool GenerateKey(std::string* privatePem, std::vector<uint8_t>* publicPoint);

// `elf` followed by the signature trailer made with the PEM private key.
bool Sign(const std::string& privatePem, const std::vector<uint8_t>& elf,
          std::vector<uint8_t>* signedImage);

}  // namespace chre::sign
