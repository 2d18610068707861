#pragma once

// A btsnoop reader for the tests, written apart from the logger: the file
// header, then records whose lengths must add up to the file's size.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bluetooth_hal::debug::testing {

struct SnoopRecord {
  uint32_t original_length;
  uint32_t included_length;
  uint32_t flags;
  uint64_t timestamp;
  std::vector<uint8_t> data;
};

inline uint64_t ReadBe(const std::vector<uint8_t>& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | bytes.at(at + static_cast<size_t>(i));
  return value;
}

inline ::testing::AssertionResult ReadSnoopFile(const std::string& path,
                                                std::vector<SnoopRecord>* out) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (bytes.size() < 16) return ::testing::AssertionFailure() << path << ": no file header";
  if (std::string(bytes.begin(), bytes.begin() + 8) != std::string("btsnoop\0", 8)) {
    return ::testing::AssertionFailure() << path << ": bad identification";
  }
  if (ReadBe(bytes, 8, 4) != 1 || ReadBe(bytes, 12, 4) != 1002) {
    return ::testing::AssertionFailure() << path << ": bad version or datalink";
  }
  out->clear();
  size_t at = 16;
  while (at < bytes.size()) {
    if (bytes.size() - at < 24)
      return ::testing::AssertionFailure() << path << ": cut record header";
    SnoopRecord record;
    record.original_length = static_cast<uint32_t>(ReadBe(bytes, at, 4));
    record.included_length = static_cast<uint32_t>(ReadBe(bytes, at + 4, 4));
    record.flags = static_cast<uint32_t>(ReadBe(bytes, at + 8, 4));
    if (ReadBe(bytes, at + 12, 4) != 0) return ::testing::AssertionFailure() << path << ": drops";
    record.timestamp = ReadBe(bytes, at + 16, 8);
    at += 24;
    if (record.included_length > record.original_length ||
        bytes.size() - at < record.included_length) {
      return ::testing::AssertionFailure() << path << ": bad included length";
    }
    record.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + record.included_length));
    at += record.included_length;
    out->push_back(std::move(record));
  }
  return ::testing::AssertionSuccess();
}

}  // namespace bluetooth_hal::debug::testing
