// Signed nanoapp binaries: the build's signed test nanoapp verifies with the
// firmware's key; an unsigned one, a flipped byte, a wrong length or another
// key do not.

#include "chre/loader/nanoapp_signature.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "nanoapp_sign.h"

namespace chre_loader_test {
namespace {

TEST(NanoappSignatureTest, TheSignedTestNanoappVerifies) {
  const Bytes elf = ReadFixture("lifecycle_nanoapp.so");
  const Bytes image = ReadFixture("lifecycle_nanoapp.so.signed");
  ASSERT_EQ(image.size(), elf.size() + chre::kNanoappSignatureTrailerSize);
  size_t length = 0;
  // The reported length must exclude the trailer, so it equals the size of the unsigned file.
  EXPECT_TRUE(chre::authenticateNanoappBinary(image.data(), image.size(), &length));
  EXPECT_EQ(length, elf.size());
}

TEST(NanoappSignatureTest, RefusesUnsignedDamagedAndForeignBinaries) {
  const Bytes elf = ReadFixture("lifecycle_nanoapp.so");
  const Bytes image = ReadFixture("lifecycle_nanoapp.so.signed");
  size_t length = 0;
  EXPECT_FALSE(chre::authenticateNanoappBinary(elf.data(), elf.size(), &length));
  // Ten bytes are too few to hold a trailer, whatever they contain.
  EXPECT_FALSE(chre::authenticateNanoappBinary(image.data(), 10, &length));
  EXPECT_FALSE(chre::authenticateNanoappBinary(nullptr, 0, &length));
  // The offsets hit the ELF's first byte, its middle, the signature, the fields after it and the
  // last byte of the magic, so each region of the image is shown to matter.
  for (size_t at :
       {size_t{0}, elf.size() / 2, elf.size() + 5, image.size() - 6, image.size() - 1}) {
    SCOPED_TRACE(at);
    Bytes flipped = image;
    flipped[at] ^= 0x01;
    EXPECT_FALSE(chre::authenticateNanoappBinary(flipped.data(), flipped.size(), &length));
  }
  // Signed with another key.
  std::string pem;
  std::vector<uint8_t> point;
  ASSERT_TRUE(chre::sign::GenerateKey(&pem, &point));
  Bytes foreign;
  ASSERT_TRUE(chre::sign::Sign(pem, elf, &foreign));
  EXPECT_FALSE(chre::authenticateNanoappBinary(foreign.data(), foreign.size(), &length));
  uint8_t key[chre::kNanoappPublicKeySize];
  // GenerateKey succeeds only with a point of exactly kNanoappPublicKeySize bytes, so the copy
  // fills the array.
  std::copy(point.begin(), point.end(), key);
  // The same bytes pass with their own key, which shows that the refusal above comes from the key
  // and not from a malformed trailer.
  EXPECT_TRUE(chre::verifyNanoappSignature(foreign.data(), foreign.size(), key, &length));
}

}  // namespace
}  // namespace chre_loader_test
