// Seeds of ccc_events_fuzz: the generation choice (0 common, 1 legacy),
// then a time-sync, presence or confidence event or a command answer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

// The choice and h4 must agree, since the H4 byte belongs to the common generation alone: 0 goes
// with true, 1 with false. With(1, false, kConfidence) gives 01 FF 04 D2 40 00 03.
vek::fuzz::Seed With(uint8_t choice, bool h4, std::vector<uint8_t> hci) {
  // Braces make a one-byte seed holding the choice; parentheses would take it as a size.
  vek::fuzz::Seed seed{choice};
  if (h4) seed.push_back(0x04);
  seed.insert(seed.end(), hci.begin(), hci.end());
  return seed;
}

// These bodies start at the event code, so one constant can serve both generations.
const std::vector<uint8_t> kTimesync = {0xFF, 0x17, 0xD0, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                                        0x01, 0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02,
                                        0x01, 0x18, 0x07, 0x28, 0x00, 0x34, 0x12};
const std::vector<uint8_t> kPresence = {0xFF, 0x09, 0xD1, 0x66, 0x55, 0x44,
                                        0x33, 0x22, 0x11, 0x00, 0x02};
const std::vector<uint8_t> kConfidence = {0xFF, 0x04, 0xD2, 0x40, 0x00, 0x03};
// Status 0 comes last here, but straight after the length in kStatus.
const std::vector<uint8_t> kComplete = {0x0E, 0x04, 0x01, 0x00, 0xFF, 0x00};
const std::vector<uint8_t> kStatus = {0x0F, 0x04, 0x00, 0x01, 0x63, 0xFD};

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("timesync_common", With(0, true, kTimesync));
  writer.Add("timesync_legacy", With(1, false, kTimesync));
  writer.Add("presence_common", With(0, true, kPresence));
  writer.Add("presence_legacy", With(1, false, kPresence));
  writer.Add("confidence_common", With(0, true, kConfidence));
  writer.Add("confidence_legacy", With(1, false, kConfidence));
  writer.Add("complete_common", With(0, true, kComplete));
  writer.Add("status_common", With(0, true, kStatus));
  return 0;
}
