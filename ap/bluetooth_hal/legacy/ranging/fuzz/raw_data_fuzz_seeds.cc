// Seeds of cs_raw_data_fuzz: a configuration byte, then a marshalled
// parcel of raw data (72 steps of one or two paths, a repeated channel, a
// reflector without terms, channels two apart).
#include <android/binder_parcel.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/ranging/ChannelSoudingRawData.h"
#include "fuzz_testing/seed_writer.h"

namespace {

using namespace aidl::android::hardware::bluetooth::ranging;

// Builds noiseless tones for a target at `metres`, each further path one metre longer than the
// last. Tone lists are pushed once per path on both sides, so with `reflector` false the reflector
// still has `paths` lists, all of them empty.
ChannelSoudingRawData Procedure(std::vector<uint8_t> channels, int paths, double metres,
                                bool reflector) {
  ChannelSoudingRawData raw;
  raw.stepChannels = channels;
  std::vector<std::optional<StepTonePct>> init;
  std::vector<std::optional<StepTonePct>> refl;
  for (int p = 0; p < paths; ++p) {
    StepTonePct i;
    StepTonePct r;
    for (uint8_t ch : channels) {
      const double f = 2402e6 + ch * 1e6;
      // A unit phasor whose phase is that of the round trip, hence the factor 2 on the distance.
      // At 5 m, channels 1 MHz apart differ by 2 * pi * 1e6 * 10 / 299792458, about 0.21 rad; the
      // estimators recover distance from this slope.
      const std::complex<double> h =
          std::polar(1.0, -2 * M_PI * f * 2 * (metres + p) / 299792458.0);
      i.tonePcts.push_back(ComplexNumber{h.real(), h.imag()});
      if (reflector) r.tonePcts.push_back(ComplexNumber{1.0, 0.0});
    }
    init.push_back(i);
    refl.push_back(r);
  }
  // The initiator carries one list more than there are paths; here that last one is empty.
  init.push_back(StepTonePct{});
  raw.initiatorData.stepTonePcts = init;
  raw.reflectorData.stepTonePcts = refl;
  return raw;
}

std::vector<uint8_t> Range(int first, int count, int step) {
  std::vector<uint8_t> out;
  // The cast wraps above 255, so callers keep first + (count - 1) * step within a byte: Range(2,
  // 36, 2) ends at 72.
  for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + i * step));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  struct Named {
    const char* name;
    uint8_t config;
    ChannelSoudingRawData raw;
  };
  const Named seeds[] = {
      {"music_one_path", 0x26, Procedure(Range(2, 72, 1), 1, 5.0, true)},
      {"zp_ifft_two_paths", 0x24, Procedure(Range(2, 72, 1), 2, 4.0, false)},
      {"pencil_tones", 0x01, Procedure(Range(2, 72, 1), 1, 3.0, true)},
      {"repeated_channel", 0x66, Procedure({9, 3, 9, 7, 5, 11, 13, 15}, 1, 2.0, true)},
      {"step_two", 0xA7, Procedure(Range(2, 36, 2), 1, 6.0, true)},
      {"pre_combining", 0x1C, Procedure(Range(2, 40, 1), 2, 7.0, true)},
  };
  for (const Named& s : seeds) {
    ndk::ScopedAParcel parcel(AParcel_create());
    if (s.raw.writeToParcel(parcel.get()) != STATUS_OK) return 1;
    const size_t size = static_cast<size_t>(AParcel_getDataSize(parcel.get()));
    // One byte more than the parcel: the configuration goes in front and the marshalled data
    // starts at index 1.
    vek::fuzz::Seed seed(1 + size);
    seed[0] = s.config;
    if (AParcel_marshal(parcel.get(), seed.data() + 1, 0, size) != STATUS_OK) return 1;
    writer.Add(s.name, seed);
  }
  return writer.Finish();
}
