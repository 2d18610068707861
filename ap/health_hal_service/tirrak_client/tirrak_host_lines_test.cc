// The host client's lines for the nanoapp's messages, from wire bytes
// written out by hand.

#include "tirrak_host_lines.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vek::tirrak_client {
namespace {

std::string Line(uint32_t type, const std::vector<uint8_t>& bytes) {
  return DescribeTirrakMessage(type, bytes.data(), bytes.size()).value_or("(does not decode)");
}

TEST(TirrakHostLinesTest, TheNanoappsMessagesGiveTheirLines) {
  struct Case {
    uint32_t type;
    std::vector<uint8_t> bytes;
    std::string line;
  };
  const Case cases[] = {
      {2, {}, "low_spo2 enabled"},
      // host 300 ns, boot 5 ns, forced false, repeat true, reverse check true.
      {5,
       {0x08, 0xAC, 0x02, 0x10, 0x05, 0x18, 0x00, 0x20, 0x01, 0x40, 0x01},
       "low_spo2 detection host_time_ns=300 boot_time_ns=5 forced=0 repeat=1 reverse_check=1"},
      // Two raw PPG values one key each, two more packed, a level, final.
      {8,
       {0x08, 0x07, 0x3D, 0, 0, 0x80, 0x3F, 0x3D, 0, 0,    0,    0x40, 0x3A,
        0x08, 0,    0,    0, 0, 0,    0,    0,    0, 0x30, 0x02, 0x10, 0x01},
       "low_spo2 record host_time_ns=7 final=1 probabilities=0 levels=1 raw_ppg=4 timestamps=0 "
       "pressures=0 perfusion=0 accel=0 sleep_changes=0"},
      {12,
       {0x08, 0x01, 0x10, 0x02, 0x18, 0x01, 0x20, 0x00, 0x28, 0x01},
       "low_spo2 post_check_failure host_time_ns=1 failed_periodicity_channels=2 "
       "hypoxia_history=1 no_breathing=0"},
      {13,
       {0x08, 0x09, 0x15, 0, 0, 0, 0, 0x15, 0, 0, 0, 0, 0x18, 0x01},
       "low_spo2 motion_check detection_host_time_ns=9 motion=1 seconds=2"},
      {99, {1, 2, 3}, "low_spo2 message type=99 bytes=3"},
      // A varint cut short, a field of the wrong wire type.
      {5, {0x08, 0xAC}, "(does not decode)"},
      {13, {0x15, 0, 0}, "(does not decode)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Line(c.type, c.bytes), c.line) << "type " << c.type;
  }
}

}  // namespace
}  // namespace vek::tirrak_client
