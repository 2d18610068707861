#pragma once

// The input of router_fuzz: records of [kind, length, bytes...]. An even
// kind is a packet from the controller, an odd kind a command the stack
// sends (its type byte forced to 0x01). A record cut short ends the input.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bluetooth_hal::hci::fuzz {

struct FuzzRecord {
  bool from_stack;
  std::vector<uint8_t> bytes;
};

inline std::vector<FuzzRecord> SplitRecords(const uint8_t* data, size_t size) {
  std::vector<FuzzRecord> records;
  size_t at = 0;
  while (size - at >= 2) {
    const bool from_stack = (data[at] & 1) != 0;
    const size_t length = data[at + 1];
    at += 2;
    if (size - at < length) break;
    records.push_back({from_stack, std::vector<uint8_t>(data + at, data + at + length)});
    at += length;
  }
  return records;
}

inline void AppendRecord(std::vector<uint8_t>& out, bool from_stack,
                         const std::vector<uint8_t>& bytes) {
  out.push_back(from_stack ? 1 : 0);
  out.push_back(static_cast<uint8_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace bluetooth_hal::hci::fuzz
