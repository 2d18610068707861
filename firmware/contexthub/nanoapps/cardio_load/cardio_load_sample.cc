// Converts cardio load samples to and from their protobuf form with nanopb, and holds the
// arithmetic for adding samples, mapping profile values and timing the minute update. Encoding
// writes into one shared buffer, so a returned span has to be consumed before the next encode. The
// other functions keep no state between calls.
#define PW_LOG_MODULE_NAME "CardioLoad"

#include "cardio_load/cardio_load_sample.h"

#include <array>
#include <cmath>

#include "hsvq_hal_oem_cardio_load.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace chre::cardio_load {
namespace {

constexpr uint64_t kMinuteNs = 60'000'000'000ull;
constexpr uint64_t kSecondNs = 1'000'000'000ull;

// Two fixed32 fields with their tags.
std::array<uint8_t, 10> gEncodeBuffer;

}  // namespace

CardioLoadSample operator+(const CardioLoadSample& a, const CardioLoadSample& b) {
  CardioLoadSample sum = a;
  // Both loads are scaled to hundredths before rounding: 1.234 and 2.345 give 357.9, which rounds
  // to 358 and becomes 3.58.
  sum.accumulated_load =
      std::round(100.0f * a.accumulated_load + 100.0f * b.accumulated_load) / 100.0f;
  return sum;
}

pw::ConstByteSpan EncodeCardioLoadSample(const CardioLoadSample& sample) {
  hsvq_hal_oem_cardio_load_CardioLoadData message =
      hsvq_hal_oem_cardio_load_CardioLoadData_init_zero;
  // nanopb leaves out an optional field whose has_ flag is false, so both are set even when a load
  // is zero.
  message.has_value_1 = message.has_value_2 = true;
  message.value_1 = sample.current_load;
  message.value_2 = sample.accumulated_load;
  pb_ostream_t stream = pb_ostream_from_buffer(gEncodeBuffer.data(), gEncodeBuffer.size());
  if (!pb_encode(&stream, hsvq_hal_oem_cardio_load_CardioLoadData_fields, &message)) {
    PW_LOG_ERROR("Failed to encode cardio load sample");
    return {};
  }
  return pw::as_bytes(pw::span(gEncodeBuffer.data(), stream.bytes_written));
}

CardioLoadSample DecodeCardioLoadSample(pw::ConstByteSpan bytes) {
  hsvq_hal_oem_cardio_load_CardioLoadData message =
      hsvq_hal_oem_cardio_load_CardioLoadData_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
  if (!pb_decode(&stream, hsvq_hal_oem_cardio_load_CardioLoadData_fields, &message)) {
    PW_LOG_ERROR("Failed to decode cardio load sample");
    // A failed decode can leave message partly filled, so none of it is returned.
    return {};
  }
  return {0, 0, message.value_1, message.value_2};
}

float MaxHeartRateForAge(uint32_t age_years) {
  return 206.0f - 0.64f * static_cast<float>(age_years);
}

uint32_t SexCodeOfProfile(int32_t profile_sex) {
  switch (profile_sex) {
    case 1:
      return 2;
    case 2:
      return 1;
    default:
      return 0;
  }
}

// The remainder is below one minute, so the subtraction cannot wrap and the delay is above 1 s and
// at most 61 s. At 200 ms past a minute it is 60.8 s, not 0.8 s.
uint64_t NextUpdateDelayNs(uint64_t host_ns) { return kMinuteNs + kSecondNs - host_ns % kMinuteNs; }

}  // namespace chre::cardio_load
