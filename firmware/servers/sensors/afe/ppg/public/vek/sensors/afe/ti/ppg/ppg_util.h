#pragma once

// Where a PPG channel's readings sit in a published PPG sample: the FIFO
// sample ids of its ambient readings and their average. Shared by the PPG
// sensor's ambient cancellation and the PPG clients.

#include <array>
#include <cstddef>
#include <cstdint>

#include "vek/sensors/afe/ti/phase_manager.h"
#include "vek/sensors/afe/ti/ppg_types.h"
#include "vud/vud_err.h"

namespace vek::sensors::afe::ti::PpgUtil {

inline constexpr size_t kMaxAmbients = 2;
using AmbientIds = std::array<int16_t, kMaxAmbients>;

// For each of the channel's ambient phases in order (up to the first
// negative id), the FIFO sample id of the channel's amplifier at every step
// in the channel's ambient step mask. More than `max` ids: kErrNoSpace; none:
// kErrUnavailable; a phase or amplifier outside the configuration:
// kErrInvalidValue.
vud::VudErr GetAmbientFifoSampleIdsByChannelId(const PpgConfig& config,
                                               const ops::ChannelContext& channel, AmbientIds& ids,
                                               size_t& count, size_t max = kMaxAmbients);

// The average of the channel's ambient readings in `values` (`n` entries):
// the integer form truncates toward zero, the float form divides in float.
// An id outside `values` is kErrUnavailable.
vud::VudErr GetAverageAmbientDataByChannelId(const PpgConfig& config,
                                             const ops::ChannelContext& channel,
                                             const int32_t* values, size_t n, int32_t& out);
vud::VudErr GetAverageAmbientDataByChannelId(const PpgConfig& config,
                                             const ops::ChannelContext& channel,
                                             const float* values, size_t n, float& out);

}  // namespace vek::sensors::afe::ti::PpgUtil
