// Writes the seeds of touch_report_fuzz: report streams as the controller
// sends them (one finger down and up, two fingers, a swipe, a water-mode
// change, a repeated sequence number and a controller reset):
//
//   cmake --build --preset host --target touch_report_fuzz_seeds
//   build/host/firmware/platform/hardware/input/touch_report_fuzz_seeds
//       firmware/platform/hardware/input/touch_report_corpus

#include <cstdint>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "vek/device/palvine/touch/rm6d031_touch.h"

namespace {

namespace touch = vek::device::palvine::touch;

struct Finger {
  uint8_t id;
  uint16_t x;
  uint16_t y;
  uint8_t event;  // 1 down, 2 up
};

// One report in the controller's layout.
vek::fuzz::Seed Report(uint8_t sequence, uint8_t gesture, std::vector<Finger> fingers,
                       uint8_t status = 0x40) {
  vek::fuzz::Seed r(touch::kReportBytes, 0);
  r[0] = sequence;
  r[1] = static_cast<uint8_t>(fingers.size());
  r[2] = gesture;
  r[3] = status;
  for (size_t i = 0; i < fingers.size() && i < touch::kMaxFingers; ++i) {
    uint8_t* f = &r[touch::kFingerOffset + touch::kFingerBytes * i];
    f[0] = fingers[i].id;
    f[1] = static_cast<uint8_t>(fingers[i].x);
    f[2] = static_cast<uint8_t>(fingers[i].x >> 8);
    f[3] = static_cast<uint8_t>(fingers[i].y);
    f[4] = static_cast<uint8_t>(fingers[i].y >> 8);
    f[5] = 0x20;
    f[7] = 3;
    f[8] = 4;
    f[9] = fingers[i].event;
  }
  return r;
}

vek::fuzz::Seed Stream(std::vector<vek::fuzz::Seed> reports) {
  vek::fuzz::Seed out;
  for (const auto& r : reports) vek::fuzz::Append(out, r);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("tap", Stream({Report(1, 0, {{0, 240, 240, 1}}), Report(2, 2, {{0, 240, 240, 2}})}));
  writer.Add("two_fingers", Stream({Report(1, 0, {{0, 100, 120, 1}, {1, 380, 300, 1}}),
                                    Report(2, 0, {{0, 110, 130, 2}, {1, 370, 290, 2}})}));
  writer.Add("swipe", Stream({Report(9, 3, {{0, 400, 240, 1}, {1, 80, 240, 2}})}));
  writer.Add("water_mode", Stream({Report(3, 7, {}), Report(4, 8, {}, 0x48)}));
  writer.Add("repeat_and_reset",
             Stream({Report(5, 0, {{0, 1, 2, 1}}), Report(5, 0, {{0, 1, 2, 1}}, 0x81),
                     Report(0, 0, {}, 0x87)}));
  return writer.Finish();
}
