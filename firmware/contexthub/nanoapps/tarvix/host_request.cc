// Turns host and command-line input into the values the wellness library takes. The two decoders
// unpack protobuf bytes, and the other functions are stateless mappings on the decoded fields. The
// swim functions both end in LapSwimSettingsWord, which packs unit and pool length into one 16-bit
// word. Input that fails a check gives an empty optional, while the table mappings answer with a
// fixed fallback number.
#define PW_LOG_MODULE_NAME "Tarvix"

#include "tarvix_app/host_request.h"

#include <cmath>

#include "pb_decode.h"
#include "pw_log/log.h"
#include "wellness/algo_ids.h"

namespace chre::tarvix {
namespace {

constexpr float kYardsPerMetre = 1.09361f;
// Bit 0 is set in both words and bit 8 marks metres. The length starts at bit 9, which leaves it
// seven bits.
constexpr uint16_t kSwimFlagsMetres = 0x101;
constexpr uint16_t kSwimFlagsYards = 0x001;

}  // namespace

std::optional<hsvq_hal_tarvix_Request> DecodeHostRequest(const void* bytes, size_t size) {
  // Null is refused only together with a size. Null with size 0 goes on to the decoder as an empty
  // message.
  if (bytes == nullptr && size != 0) return std::nullopt;
  hsvq_hal_tarvix_Request request = hsvq_hal_tarvix_Request_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  if (!pb_decode(&stream, hsvq_hal_tarvix_Request_fields, &request)) return std::nullopt;
  return request;
}

std::optional<nanoapp_cli_util_TarvixNanoappRequest> DecodeUtilityRequest(const void* bytes,
                                                                          size_t size) {
  if (bytes == nullptr && size != 0) return std::nullopt;
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  if (!pb_decode(&stream, nanoapp_cli_util_Request_fields, &request)) {
    PW_LOG_ERROR("Tarvix Nanoapp - Failed to decode util message with error: %s",
                 PB_GET_ERROR(&stream));
    return std::nullopt;
  }
  // The request is a union, so the tag must be checked before the member is read. Another tag
  // means the bytes decoded well but hold a different request.
  if (request.which_request != nanoapp_cli_util_Request_tarvix_nanoapp_request_tag) {
    PW_LOG_WARN("Tarvix Nanoapp - Incoming util request is not for Tarvix Nanoapp");
    return std::nullopt;
  }
  return request.request.tarvix_nanoapp_request;
}

uint16_t LapSwimSettingsWord(bool metres, uint32_t length) {
  // The cap comes before the shift, since length bits pushed past bit 15 would be lost in the
  // 16-bit cast. 25 metres gives 25 << 9 = 0x3200, or 0x3301 with the flags; 25 yards gives
  // 0x3201.
  const uint32_t capped = length > kMaxPoolLength ? kMaxPoolLength : length;
  return static_cast<uint16_t>((metres ? kSwimFlagsMetres : kSwimFlagsYards) | (capped << 9));
}

// Unit 1 is metres and 2 is yards. Other units are refused, not defaulted.
std::optional<uint16_t> LapSwimSettingsFromUtility(uint32_t unit, uint32_t length) {
  if (unit != 1 && unit != 2) {
    PW_LOG_ERROR("Swim lap unit invalid, failed to set swim lap settings");
    return std::nullopt;
  }
  return LapSwimSettingsWord(unit == 1, length);
}

std::optional<uint16_t> LapSwimSettingsFromMetres(float metres) {
  // NaN compares false with everything, so the sign test alone would let it through to lround.
  if (!std::isfinite(metres) || metres <= 0.0f) {
    PW_LOG_ERROR("Refusing swimming pool length %f", static_cast<double>(metres));
    return std::nullopt;
  }
  // Lengths beyond the field are capped; the cap also keeps the casts below
  // in range.
  const float bounded = metres > 1000.0f ? 1000.0f : metres;
  const long whole = std::lround(bounded);
  const float yards = bounded * kYardsPerMetre;
  const long whole_yards = std::lround(yards);
  // Switches to yards only when the length is clearly not whole metres but is close to whole
  // yards. 22.86 m is 0.14 away from 23 and comes to about 25.0 yards, so it is stored as 25
  // yards. 33.33 m comes to about 36.45 yards, so it stays in metres as 33.
  if (std::fabs(bounded - static_cast<float>(whole)) > 0.1f &&
      std::fabs(yards - static_cast<float>(whole_yards)) < 0.1f) {
    PW_LOG_INFO("%f meters is better expressed as %d yards; switching units.",
                static_cast<double>(bounded), static_cast<int>(whole_yards));
    return LapSwimSettingsWord(false, static_cast<uint32_t>(whole_yards));
  }
  return LapSwimSettingsWord(true, static_cast<uint32_t>(whole));
}

std::optional<CaloriesUserConfig> CaloriesConfigFromProfile(float height_cm, float weight_kg,
                                                            uint32_t age, int32_t sex,
                                                            uint8_t resting_heart_rate) {
  // Zero passes for all three values, because BodyDataFromConfig reads 0 as not configured. The
  // upper bounds also keep its later narrowing casts lossless: 300 cm becomes 3000 mm, and age 150
  // fits a byte.
  if (!std::isfinite(height_cm) || height_cm < 0.0f || height_cm > 300.0f ||
      !std::isfinite(weight_kg) || weight_kg < 0.0f || weight_kg > 500.0f || age > 150) {
    PW_LOG_ERROR("Refusing user profile: height %f cm, weight %f kg, age %u",
                 static_cast<double>(height_cm), static_cast<double>(weight_kg),
                 static_cast<unsigned>(age));
    return std::nullopt;
  }
  CaloriesUserConfig config;
  config.height_cm = static_cast<uint32_t>(height_cm);
  // Tenths of a kilogram, with the rest cut off: 70.25 kg becomes 702.
  config.weight_100g = static_cast<uint32_t>(weight_kg * 10.0f);
  config.age = age;
  // Input 2 becomes 0, which BodyDataFromConfig takes as female. All other inputs become 1.
  config.sex = sex == 2 ? 0 : 1;
  config.resting_heart_rate = resting_heart_rate;
  return config;
}

uint32_t MapCliWorkoutTypeToHalType(uint32_t workout) {
  // Indexed by the command-line workout number: 0 gives 5 and 6 gives 0. Numbers past the table
  // also give 0, so the result alone does not tell them from workout 6.
  static constexpr uint32_t kMap[] = {5, 3, 4, 2, 6, 1, 0};
  if (workout >= sizeof(kMap) / sizeof(kMap[0])) {
    PW_LOG_WARN("Unsupported message type for exercise modes");
    return 0;
  }
  return kMap[workout];
}

uint8_t MapExerciseTypeToAppInteraction(uint32_t exercise_type) {
  switch (exercise_type) {
    case 1:
      return 17;
    case 2:
      return 25;
    case 3:
      return 19;
    case 4:
      return 21;
    case 5:
      return 15;
    case 6:
      return 22;
    default:
      PW_LOG_WARN("Unsupported exercise type for exercise modes");
      return 1;
  }
}

uint32_t MapCliAlgorithmToLibraryId(uint32_t algorithm) {
  static constexpr uint32_t kMap[] = {ALGO_ID_SKELLIN,    ALGO_ID_CALORIES,  ALGO_ID_QUISTAN,
                                      ALGO_ID_STAIRS,     ALGO_ID_SPRENN,    ALGO_ID_HEART_RATE,
                                      ALGO_ID_HRV,        ALGO_ID_DOVREL,    ALGO_ID_OXIMETRY,
                                      ALGO_ID_PEDOMETER,  ALGO_ID_SLEEP,     ALGO_ID_ZONE_MINUTES,
                                      ALGO_ID_MSA,        ALGO_ID_EDA_CONT,  ALGO_ID_VELMORE,
                                      ALGO_ID_UNKNOWN_31, ALGO_ID_UNKNOWN_32};
  // Algorithm numbers start at 1, so 1 picks the first entry and 17 the last. Testing for 0 first
  // keeps the unsigned subtraction below from wrapping.
  if (algorithm < 1 || algorithm > sizeof(kMap) / sizeof(kMap[0])) return 0;
  return kMap[algorithm - 1];
}

}  // namespace chre::tarvix
