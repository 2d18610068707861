#include "hostsim/crc32.h"

#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

uint32_t Zlib(uint32_t crc, const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

// Every length across the folding steps (under 64, the 16-byte tails, the
// 64-byte loop, a link frame), at every alignment, continued from a prior
// CRC, equals zlib.
TEST(HostsimCrc32, EqualsZlibAtEveryLengthAndAlignment) {
  std::mt19937 random(149);
  std::vector<uint8_t> bytes(2200);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t size = 0; size + offset <= 2100; size += (size < 300 ? 1 : 37)) {
      const uint8_t* data = bytes.data() + offset;
      for (uint32_t prior : {0u, 0x12345678u}) {
        ASSERT_EQ(hostsim::Crc32(prior, data, size), Zlib(prior, data, size))
            << "offset " << offset << " size " << size;
      }
    }
  }
}

// The CRC one bit at a time, straight from the polynomial.
uint32_t Bitwise(uint32_t crc, const uint8_t* data, size_t size) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Random lengths up to 9 KiB at random alignments, each taken whole and in
// two pieces split at a random point (the second continuing the first),
// equal the bitwise CRC.
TEST(HostsimCrc32, EqualsBitwiseReferenceOverRandomLengthsAndSplits) {
  std::mt19937 random(1032);
  std::vector<uint8_t> bytes(9300);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  for (int round = 0; round < 400; ++round) {
    const size_t offset = random() % 64;
    const size_t size = random() % (bytes.size() - 64);
    const size_t split = size == 0 ? 0 : random() % (size + 1);
    const uint8_t* data = bytes.data() + offset;
    const uint32_t expected = Bitwise(0, data, size);
    ASSERT_EQ(hostsim::Crc32(0, data, size), expected) << "offset " << offset << " size " << size;
    const uint32_t first = hostsim::Crc32(0, data, split);
    ASSERT_EQ(hostsim::Crc32(first, data + split, size - split), expected)
        << "offset " << offset << " size " << size << " split " << split;
  }
}

TEST(HostsimCrc32, KnownValues) {
  const char* text = "123456789";
  EXPECT_EQ(hostsim::Crc32(0, text, 9), 0xCBF43926u);
  const std::vector<uint8_t> zeros(1030, 0);
  EXPECT_EQ(hostsim::Crc32(0, zeros.data(), zeros.size()), Zlib(0, zeros.data(), zeros.size()));
  const std::vector<uint8_t> ones(1030, 0xFF);
  EXPECT_EQ(hostsim::Crc32(0, ones.data(), ones.size()), Zlib(0, ones.data(), ones.size()));
}

}  // namespace
