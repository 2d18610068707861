/*
 * The tests lay a PersistentBuffer over raw bytes they fill themselves, which stands for memory
 * whose content outlived a reset. They check that arbitrary content reads as no value, that
 * written data is recognised again from its bytes alone, and that a refused write changes nothing.
 * The checksum is tested both directly and across many appended pieces.
 */
#include "pw_persistent_ram/persistent_buffer.h"

#include <cstring>
#include <new>

#include "gtest/gtest.h"

namespace {

using pw::persistent_ram::PersistentBuffer;

// Memory that "survived a reset": the buffer is laid over whatever it holds.
template <size_t N>
struct Memory {
  // Sized and aligned for the buffer type, since buffer() views these bytes in place and runs no
  // constructor that would alter them.
  alignas(PersistentBuffer<N>) unsigned char bytes[sizeof(PersistentBuffer<N>)];
  PersistentBuffer<N>& buffer() {
    return *std::launder(reinterpret_cast<PersistentBuffer<N>*>(bytes));
  }
};

TEST(PersistentBuffer, ZeroedOrGarbageMemoryHoldsNoValue) {
  Memory<20> memory;
  // Zero fill fails on the size of 0; the other two give sizes such as 0xCDCDCDCD, far above 20,
  // so the checksum is never computed over them.
  for (unsigned char fill : {0x00, 0xCD, 0xFF}) {
    std::memset(memory.bytes, fill, sizeof(memory.bytes));
    EXPECT_FALSE(memory.buffer().has_value()) << int{fill};
    EXPECT_EQ(memory.buffer().size(), 0u);
  }
}

TEST(PersistentBuffer, WrittenValueSurvivesAndCorruptionIsDetected) {
  Memory<20> memory;
  std::memset(memory.bytes, 0xCD, sizeof(memory.bytes));
  const char id[] = "0123456789abcdefghi";  // 20 bytes with the NUL
  // GetWriter() finds no valid value in the 0xCD fill and clears it, so writing starts at offset
  // 0.
  auto writer = memory.buffer().GetWriter();
  ASSERT_TRUE(writer.Write(id, 10).ok());
  ASSERT_TRUE(writer.Write(id + 10, 10).ok());
  EXPECT_EQ(writer.ConservativeWriteLimit(), 0u);
  ASSERT_TRUE(memory.buffer().has_value());
  EXPECT_EQ(memory.buffer().size(), 20u);
  EXPECT_EQ(std::memcmp(memory.buffer().data(), id, 20), 0);

  // "Reset": the same bytes seen through a fresh view.
  Memory<20> copy;
  std::memcpy(copy.bytes, memory.bytes, sizeof(copy.bytes));
  EXPECT_TRUE(copy.buffer().has_value());
  // Flips one data bit; size and stored checksum stay as they were, so only the recomputed CRC can
  // reveal it.
  copy.bytes[3] ^= 0x01;
  EXPECT_FALSE(copy.buffer().has_value());

  memory.buffer().clear();
  EXPECT_FALSE(memory.buffer().has_value());
}

TEST(PersistentBuffer, WriteBeyondCapacityFailsAndKeepsTheValue) {
  Memory<4> memory;
  std::memset(memory.bytes, 0, sizeof(memory.bytes));
  auto writer = memory.buffer().GetWriter();
  ASSERT_TRUE(writer.Write("ab", 2).ok());
  // 3 bytes do not fit in the 2 left, and the check comes before any copying, so "ab" stays valid.
  EXPECT_EQ(writer.Write("cde", 3), pw::Status::ResourceExhausted());
  ASSERT_TRUE(memory.buffer().has_value());
  EXPECT_EQ(memory.buffer().size(), 2u);
  Memory<4> empty;
  std::memset(empty.bytes, 0, sizeof(empty.bytes));
  char big[5] = {};
  EXPECT_EQ(empty.buffer().GetWriter().Write(big, 5), pw::Status::ResourceExhausted());
  EXPECT_FALSE(empty.buffer().has_value());
}

TEST(PersistentBuffer, ChecksumIsCrc16Ccitt) {
  const char check[] = "123456789";
  // 0x29B1 is the well-known check value of this CRC for the nine digits; the length 9 leaves out
  // the NUL.
  EXPECT_EQ(pw::persistent_ram::internal::Crc16(pw::as_bytes(pw::span(check, 9))), 0x29B1);
}

TEST(PersistentBuffer, ManySmallWritesKeepTheChecksumOfTheWhole) {
  Memory<64> pieces;
  std::memset(pieces.bytes, 0, sizeof(pieces.bytes));
  const char text[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  auto writer = pieces.buffer().GetWriter();
  // Seven writes of 5 bytes and a last one of 1 byte (i = 35) make 36. Checking after each one
  // shows that the running checksum always matches the whole content so far.
  for (size_t i = 0; i < 36; i += 5) {
    ASSERT_TRUE(writer.Write(text + i, i + 5 <= 36 ? 5 : 36 - i).ok());
    EXPECT_TRUE(pieces.buffer().has_value());
  }
  EXPECT_EQ(pieces.buffer().size(), 36u);
  EXPECT_EQ(std::memcmp(pieces.buffer().data(), text, 36), 0);
}

}  // namespace
