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

TEST(HostsimCrc32, KnownValues) {
  const char* text = "123456789";
  EXPECT_EQ(hostsim::Crc32(0, text, 9), 0xCBF43926u);
  const std::vector<uint8_t> zeros(1030, 0);
  EXPECT_EQ(hostsim::Crc32(0, zeros.data(), zeros.size()), Zlib(0, zeros.data(), zeros.size()));
  const std::vector<uint8_t> ones(1030, 0xFF);
  EXPECT_EQ(hostsim::Crc32(0, ones.data(), ones.size()), Zlib(0, ones.data(), ones.size()));
}

}  // namespace
