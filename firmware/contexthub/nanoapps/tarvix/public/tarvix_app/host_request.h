#pragma once

// The wellness nanoapp's requests from outside: the health service's and
// other host clients' `hsvq_hal.tarvix.Request` (message type 1) and the
// command-line utility's `nanoapp_cli_util.Request` member 2, decoded with
// nanopb, and the checks every value from there passes before it reaches the
// library. Malformed input is logged and refused; nothing here asserts.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "hsvq_hal_tarvix.pb.h"
#include "nanoapp_cli_util.pb.h"

namespace chre::tarvix {

// The number a decoded enum field holds. The decoder stores whatever number
// the sender wrote, which need not be a value of the enum: it is read at the
// field's own size, never as the enum.
template <typename Field>
int64_t EnumValue(const Field& field) {
  static_assert(std::is_enum_v<Field>);
  std::underlying_type_t<Field> value{};
  static_assert(sizeof(value) == sizeof(field));
  std::memcpy(&value, &field, sizeof(value));
  return static_cast<int64_t>(value);
}

// Host endpoints with a fixed meaning.
inline constexpr uint16_t kHealthServiceEndpoint = 0x9026;
inline constexpr uint16_t kUtilityEndpoint = 0x9027;
inline constexpr uint16_t kUnspecifiedEndpoint = 0xFFFE;
inline constexpr uint16_t kBroadcastEndpoint = 0xFFFF;

// Largest pool length the lap-swim settings word holds (seven bits).
inline constexpr uint32_t kMaxPoolLength = 127;

std::optional<hsvq_hal_tarvix_Request> DecodeHostRequest(const void* bytes, size_t size);
// The utility's request for this nanoapp (logs why when there is none).
std::optional<nanoapp_cli_util_TarvixNanoappRequest> DecodeUtilityRequest(const void* bytes,
                                                                          size_t size);

// The 16-bit lap-swim settings word: bit 0 set, bit 8 metres, the length
// (capped at kMaxPoolLength) in bits 9-15.
uint16_t LapSwimSettingsWord(bool metres, uint32_t length);
// The utility's settings: unit 1 metres, 2 yards; any other unit refused.
std::optional<uint16_t> LapSwimSettingsFromUtility(uint32_t unit, uint32_t length);
// The health service's pool length in metres: whole metres, or whole yards
// when that is the better fit (22.86 m is 25 yards); non-finite, negative or
// zero lengths are refused.
std::optional<uint16_t> LapSwimSettingsFromMetres(float metres);

// The calories user configuration the health service's profile gives.
struct CaloriesUserConfig {
  uint32_t height_cm = 0;
  uint32_t weight_100g = 0;
  uint32_t age = 0;
  uint8_t sex = 1;  // 0 female, else male
  uint8_t resting_heart_rate = 0;
};
// Refuses (with a log) a profile whose height or weight is not finite, is
// negative or exceeds what a person has (300 cm, 500 kg), or whose age
// exceeds 150 years.
std::optional<CaloriesUserConfig> CaloriesConfigFromProfile(float height_cm, float weight_kg,
                                                            uint32_t age, int32_t sex,
                                                            uint8_t resting_heart_rate);

// Utility workout (0-6) → host exercise type; 6 is "stop" (0).
uint32_t MapCliWorkoutTypeToHalType(uint32_t workout);
// Host exercise type → library app interaction (1 when unsupported).
uint8_t MapExerciseTypeToAppInteraction(uint32_t exercise_type);
// Utility algorithm (1-17) → library algorithm id; 0 when unknown.
uint32_t MapCliAlgorithmToLibraryId(uint32_t algorithm);

}  // namespace chre::tarvix
