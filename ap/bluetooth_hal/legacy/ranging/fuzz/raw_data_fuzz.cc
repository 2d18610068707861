// Raw data of one procedure, as a parcel the session's writeRawData
// receives, into the ranging algorithm. Byte 0 picks the configuration
// (estimator, autocorrelation, windowing, pre-, post- and temporal
// combining, distance and impulse-response filtering); the rest is the
// parcel. One algorithm serves every input, so the histories fill up as
// they do over a session's procedures. The corpus also keeps
// "music_wide_range", an input fuzzing found: tones spanning many decades
// into MUSIC.
#include <android/binder_parcel.h>

#include <cstddef>
#include <cstdint>

#include "aidl/android/hardware/bluetooth/ranging/ChannelSoudingRawData.h"
#include "bluetooth_hal/legacy/ranging/channel_sounding_algorithm.h"

using aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData;
using android::hardware::bluetooth::ranging::ChannelSoundingAlgorithm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ndk::ScopedAParcel parcel(AParcel_create());
  if (AParcel_unmarshal(parcel.get(), data + 1, size - 1) != STATUS_OK) return 0;
  ChannelSoudingRawData raw;
  if (raw.readFromParcel(parcel.get()) != STATUS_OK) return 0;
  // Keeps one input's work bounded (every path runs an estimator).
  const auto& paths = raw.initiatorData.stepTonePcts;
  if (paths && paths->size() > 9) return 0;

  static ChannelSoundingAlgorithm* algo = new ChannelSoundingAlgorithm();
  const uint8_t c = data[0];
  algo->algo_type = static_cast<ChannelSoundingAlgorithm::AlgoType>(c % 3);
  algo->use_autocorr = (c & 0x04) != 0;
  algo->use_windowing = (c & 0x08) != 0;
  algo->use_pre_combining = (c & 0x10) != 0;
  algo->use_post_combining = (c & 0x20) != 0;
  algo->use_temporal_combining = (c & 0x40) != 0;
  algo->use_distance_filtering = (c & 0x80) != 0;
  algo->use_cir_filtering = (c & 0x03) == 0x03;
  algo->ranging_algorithm.music_size = 256;
  algo->reset_variables();
  volatile double sink = algo->estimate_distance(raw) + algo->get_confidence_level();
  (void)sink;
  return 0;
}
