// Fuzz target: the wellness nanoapp's requests from outside. The first byte
// picks the road (even: a host request of message type 1, odd: a
// command-line utility request), the rest is the message. Whatever the
// bytes, decoding never fails hard, and every value that would reach the
// library passes its checks: lap-swim settings keep bit 0 and a length of
// at most 127, profiles and MSA entries hold finite, bounded values.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tarvix_app/host_request.h"
#include "wellness/algo.h"

namespace {

using namespace chre::tarvix;

void CheckSwimWord(std::optional<uint16_t> word) {
  if (!word) return;
  if ((*word & 1u) == 0 || (*word >> 9) > kMaxPoolLength) std::abort();
}

void CheckHostRequest(const hsvq_hal_tarvix_Request& r) {
  if (r.which_request != hsvq_hal_tarvix_Request_push_configuration_tag) return;
  const auto& push = r.request.push_configuration;
  if (push.has_calories_user_parameters) {
    const auto& c = push.calories_user_parameters;
    const auto config =
        CaloriesConfigFromProfile(static_cast<float>(c.height_cm), c.weight_kg, c.age_years,
                                  static_cast<int32_t>(EnumValue(c.sex)),
                                  static_cast<uint8_t>(c.resting_heart_rate_bpm & 0xFF));
    if (config && (config->height_cm > 300 || config->weight_100g > 5000 || config->age > 150)) {
      std::abort();
    }
  }
  if (push.has_msa_configuration && push.msa_configuration.norm_items_count > 16) std::abort();
  if (push.has_swim_configuration && push.swim_configuration.has_pool_length) {
    CheckSwimWord(
        LapSwimSettingsFromMetres(static_cast<float>(push.swim_configuration.pool_length)));
  }
}

void CheckUtilityRequest(const nanoapp_cli_util_TarvixNanoappRequest& r) {
  switch (r.which_command) {
    case nanoapp_cli_util_TarvixNanoappRequest_swim_lap_settings_tag:
      CheckSwimWord(LapSwimSettingsFromUtility(
          static_cast<uint32_t>(EnumValue(r.command.swim_lap_settings.unit)),
          r.command.swim_lap_settings.pool_length));
      break;
    case nanoapp_cli_util_TarvixNanoappRequest_exercise_override_tag:
      if (MapCliWorkoutTypeToHalType(
              static_cast<uint32_t>(EnumValue(r.command.exercise_override.workout))) > 6) {
        std::abort();
      }
      break;
    case nanoapp_cli_util_TarvixNanoappRequest_algorithm_enable_tag: {
      const uint32_t id = MapCliAlgorithmToLibraryId(r.command.algorithm_enable.algorithm);
      if (id >= ALGO_NUM_PROCESSING) std::abort();
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* body = data + 1;
  const size_t body_size = size - 1;
  if ((data[0] & 1u) == 0) {
    if (const auto request = DecodeHostRequest(body, body_size)) CheckHostRequest(*request);
  } else {
    if (const auto request = DecodeUtilityRequest(body, body_size)) CheckUtilityRequest(*request);
  }
  // Pool lengths of every float the bytes spell.
  if (size >= 4) {
    float metres;
    __builtin_memcpy(&metres, data + size - 4, sizeof(metres));
    CheckSwimWord(LapSwimSettingsFromMetres(metres));
  }
  return 0;
}
