/*
 * Averages a channel's ambient readings out of an array indexed by FIFO sample id. The lookup
 * collects the ids from the channel's ambient phases and steps, and the shared template sums the
 * values at those ids for the integer and float overloads. No state is kept between calls, and a
 * failed average leaves its output untouched.
 */
#include "vek/sensors/afe/ti/ppg/ppg_util.h"

namespace vek::sensors::afe::ti::PpgUtil {

vud::VudErr GetAmbientFifoSampleIdsByChannelId(const PpgConfig& config,
                                               const ops::ChannelContext& channel, AmbientIds& ids,
                                               size_t& count, size_t max) {
  count = 0;
  if (max > ids.size()) max = ids.size();
  for (int8_t ambient : channel.ambient_phase_ids) {
    if (ambient < 0) break;
    if (static_cast<size_t>(ambient) >= kMaxPhases || channel.tia_id >= 4)
      return vud::kErrInvalidValue;
    const TiaPhaseConfig& tia = config.phases[static_cast<size_t>(ambient)].tia[channel.tia_id];
    for (size_t k = 0; k < 4; ++k) {
      // Bit k selects step k: a mask of 0b0101 takes the ids of steps 0 and 2 from each listed
      // phase.
      if ((channel.ambient_step_mask & (1u << k)) == 0) continue;
      if (count >= max) return vud::kErrNoSpace;
      ids[count++] = tia.fifo_sample_ids[k];
    }
  }
  // Reporting an empty result as an error also keeps Average from dividing by zero.
  return count == 0 ? vud::kErrUnavailable : vud::kErrNone;
}

namespace {

template <typename T, typename Sum>
vud::VudErr Average(const PpgConfig& config, const ops::ChannelContext& channel, const T* values,
                    size_t n, T& out) {
  AmbientIds ids{};
  size_t count = 0;
  const vud::VudErr err = GetAmbientFifoSampleIdsByChannelId(config, channel, ids, count);
  if (err != vud::kErrNone) return err;
  Sum sum = 0;
  for (size_t i = 0; i < count; ++i) {
    if (ids[i] < 0 || static_cast<size_t>(ids[i]) >= n) return vud::kErrUnavailable;
    sum += values[static_cast<size_t>(ids[i])];
  }
  // The count is cast to Sum so that the integer division stays signed; an unsigned count would
  // spoil negative sums. Integers truncate toward zero: (300 + 301) / 2 gives 300.
  out = static_cast<T>(sum / static_cast<Sum>(count));
  return vud::kErrNone;
}

}  // namespace

vud::VudErr GetAverageAmbientDataByChannelId(const PpgConfig& config,
                                             const ops::ChannelContext& channel,
                                             const int32_t* values, size_t n, int32_t& out) {
  return Average<int32_t, int64_t>(config, channel, values, n, out);
}

vud::VudErr GetAverageAmbientDataByChannelId(const PpgConfig& config,
                                             const ops::ChannelContext& channel,
                                             const float* values, size_t n, float& out) {
  return Average<float, float>(config, channel, values, n, out);
}

}  // namespace vek::sensors::afe::ti::PpgUtil
