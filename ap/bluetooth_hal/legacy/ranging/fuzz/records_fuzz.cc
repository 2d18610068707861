// The text records cs_replay reads into the parser, and what it accepts
// through the ranging algorithm.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bluetooth_hal/legacy/ranging/channel_sounding_algorithm.h"
#include "bluetooth_hal/legacy/ranging/raw_data_records.h"

using namespace android::hardware::bluetooth::ranging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData> records;
  std::string error;
  // Input that fails anywhere is dropped whole, even if earlier records in it were complete.
  if (!ParseRawDataRecords(in, &records, &error)) return 0;
  ChannelSoundingAlgorithm algo;
  // Well below the default of 2048, to keep each run short.
  algo.ranging_algorithm.music_size = 256;
  for (size_t i = 0; i < records.size() && i < 4; ++i) {
    // One instance serves up to four records, so the state of the previous procedure has to go
    // before the next estimate.
    algo.reset_variables();
    volatile double sink = algo.estimate_distance(records[i]);
    (void)sink;
  }
  return 0;
}
