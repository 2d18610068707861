#pragma once

// Statistics of the last offload cycle, field for field as the MCU gathers them (four arrays,
// two floats, nineteen values and the sessions' statistics).

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cstdint>
#include <vector>

#include <aidl/vendor/norvale_hathwick/displayoffload3/DisplayOffloadSessionStats.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class DisplayOffloadCycleStats {
 public:
  std::vector<int32_t> array1;
  std::vector<int32_t> array2;
  std::vector<int32_t> array3;
  std::vector<int32_t> array4;
  float float1 = 0.000000f;
  float float2 = 0.000000f;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;
  int32_t value6 = 0;
  int32_t value7 = 0;
  int32_t value8 = 0;
  int32_t value9 = 0;
  int32_t value10 = 0;
  int32_t value11 = 0;
  int32_t value12 = 0;
  int32_t value13 = 0;
  int32_t value14 = 0;
  int32_t value15 = 0;
  int32_t value16 = 0;
  int32_t value17 = 0;
  int32_t value18 = 0;
  int32_t value19 = 0;
  std::vector<DisplayOffloadSessionStats> sessionStats;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const DisplayOffloadCycleStats&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
