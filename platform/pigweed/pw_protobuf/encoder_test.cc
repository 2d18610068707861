/*
 * Checks the encoder against hand-written wire bytes, then checks that errors stick and travel
 * from a nested encoder to its parent.
 */
#include "pw_protobuf/encoder.h"

#include <vector>

#include "gtest/gtest.h"

namespace pw::protobuf {
namespace {

std::vector<uint8_t> Bytes(ConstByteSpan data) {
  std::vector<uint8_t> out;
  for (std::byte b : data) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(EncoderTest, ScalarsNestedAndPacked) {
  std::byte buffer[64];
  MemoryEncoder encoder(buffer);
  encoder.WriteUint32(1, 150);
  // A negative int64 is encoded as its 64-bit pattern, so -1 takes the full ten varint bytes.
  encoder.WriteInt64(2, -1);
  encoder.WriteFixed32(3, 0x01020304);
  {
    MemoryEncoder nested = encoder.GetNestedEncoder(4);
    nested.WriteString(1, "hi");
    EXPECT_TRUE(nested.Finish().ok());
  }
  const uint64_t packed[] = {1, 2};
  // Field 1036 needs a two-byte key: 1036 * 8 + 2 is 8290, which encodes as 0xE2 0x40.
  encoder.WritePackedFixed64(1036, packed);
  ASSERT_TRUE(encoder.status().ok());
  const std::vector<uint8_t> expected = {
      0x08, 0x96, 0x01,                                                  // 1: 150
      0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,  // 2: -1
      0x1D, 0x04, 0x03, 0x02, 0x01,                                      // 3: fixed32
      0x22, 0x04, 0x0A, 0x02, 'h',  'i',                                 // 4: {1: "hi"}
      0xE2, 0x40, 0x10, 1,    0,    0,    0,    0,    0,    0,    0,    2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(encoder.data()), expected);
}

TEST(EncoderTest, FullBufferFailsAndSticks) {
  // After the first 2-byte field 18 bytes remain. The nested encoder sets aside 15 for its header,
  // leaving 3 for the string field.
  std::byte buffer[20];
  MemoryEncoder encoder(buffer);
  encoder.WriteUint32(1, 1);
  EXPECT_TRUE(encoder.status().ok());
  {
    MemoryEncoder nested = encoder.GetNestedEncoder(2);
    nested.WriteString(1, "far too long for what is left");
    EXPECT_EQ(nested.status(), Status::ResourceExhausted());
  }
  // The nested encoder's destructor has run by now and handed its error to the parent, whose size
  // stays at the first field's 2 bytes.
  EXPECT_EQ(encoder.status(), Status::ResourceExhausted());
  EXPECT_EQ(encoder.size(), 2u);
  encoder.WriteUint32(3, 1);
  EXPECT_EQ(encoder.size(), 2u);

  // The parent may not be written while a child is open.
  std::byte other[16];
  MemoryEncoder parent(other);
  // Opening the child succeeds because 16 free bytes cover the 15-byte reserve.
  MemoryEncoder child = parent.GetNestedEncoder(1);
  parent.WriteUint32(2, 1);
  EXPECT_EQ(parent.status(), Status::FailedPrecondition());
}

}  // namespace
}  // namespace pw::protobuf
