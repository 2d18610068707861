#pragma once

// The low-SpO2 nanoapp's host messages: decoding what the host client and
// the utility send, encoding every event into a runtime-heap buffer, and
// cutting the large histories into a series of messages.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "chre/util/array_queue.h"
#include "pb.h"
#include "tirrak.pb.h"
#include "tirrak/quality_stats.h"
#include "tirrak/types.h"

namespace chre::tirrak {

// A runtime-heap buffer (chreHeapFree on destruction).
struct HeapFree {
  void operator()(uint8_t* bytes) const;
};
using HeapBytes = std::unique_ptr<uint8_t, HeapFree>;

struct EncodedMessage {
  HeapBytes bytes;
  size_t size = 0;
  explicit operator bool() const { return bytes != nullptr; }
};

// Where a series of messages goes; false when the send failed.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual bool Send(EncodedMessage message, uint32_t type) = 0;
};

// The enable request, grouped as it is applied: the barometer pair only
// when fields 1 and 2 are both present, the probability thresholds only
// with fields 8, 9 and 10 (counts clamped to 0..65535).
struct EnableConfig {
  bool has_barometer = false;
  float barometer_min_hpa = 0;
  float barometer_max_delta_hpa = 0;
  bool has_countdown = false;
  uint64_t countdown_length_ns = 0;
  bool has_verbose_logging = false;
  bool verbose_logging = false;
  bool has_ppg_samples_post_detection = false;
  uint64_t ppg_samples_post_detection = 0;
  bool has_post_check_enabled = false;
  bool post_check_enabled = false;
  bool has_probability_thresholds = false;
  float probability_threshold = 0;
  uint16_t probability_min_count = 0;
  uint16_t probability_lookback_count = 0;
};
// False (logged "Failed to decode TirrakEnableRequest.") on bad bytes.
bool DecodeTirrakEnableRequest(const void* data, size_t size, EnableConfig* out);
uint16_t ClampCount(int32_t count);

// The utility envelope's member for this nanoapp.
struct UtilityCommand {
  enum class Kind { kNotTirrak, kEnable, kTrigger, kRestrict, kTriggerRepeat, kOther };
  Kind kind = Kind::kNotTirrak;
  uint32_t which = 0;  // the command's field number (0 = none set)
  bool value = false;
};
// False (logged) when the bytes are not a utility request.
bool DecodeUtilityRequest(const void* data, size_t size, UtilityCommand* out);

// Encoders: an empty message on failure.
EncodedMessage EncodeData(const void* fields, const void* message);
EncodedMessage EncodeDetectionEvent(uint64_t host_ns, uint64_t boot_ns, bool forced, bool repeat,
                                    bool reverse_result);
EncodedMessage EncodeDetectionPostCheckFailureEvent(uint64_t host_ns, uint32_t failed_channels,
                                                    bool hypoxia_history_passed,
                                                    bool no_breathing_passed, bool flag);
EncodedMessage EncodePostDetectionMotionEvent(uint64_t detection_host_ns, bool motion,
                                              const MotionHistory& history);

// A list of durations behind a repeated uint64 field of the status event;
// it must outlive the encoding.
template <typename T>
struct ArrayView {
  const T* values = nullptr;
  uint32_t count = 0;
};
using Uint64Array = ArrayView<uint64_t>;
void BindUint64Array(pb_callback_t& field, const Uint64Array& array);
// A duration history behind a repeated field (it must outlive the encoding).
void BindDurations(pb_callback_t& field, const DurationHistory& durations);
// `gate_durations` (the accelerometer gate's, running one last) fill field
// 11; the nested statistics' durations are bound by their owners.
EncodedMessage EncodeTirrakStatusEvent(tirrak_TirrakStatusEvent& event,
                                       const DurationHistory& gate_durations);

// What the post-detection series carries. Histories may be absent (a
// utility-triggered detection has none).
struct PostDetectionContext {
  uint64_t host_time_ns = 0;
  uint64_t boot_time_ns = 0;
  const ProbabilityHistory* probabilities = nullptr;
  const LevelHistory* levels = nullptr;
  const TimestampHistory* timestamps = nullptr;
  const RawPpgRing* raw_ppg = nullptr;
  uint64_t ppg_samples_post_detection = kRawPpgSize;
  // The first message's context.
  uint64_t barometer_history_host_time_ns = 0;
  const chre::ArrayQueue<float, kBarometerHistorySize>* barometer_history = nullptr;
  const chre::ArrayQueue<float, kPerfusionHistorySize>* perfusion_history = nullptr;
  const chre::ArrayQueue<float, kAccelHistorySize>* accel_history = nullptr;
  const SleepChangeHistory* sleep_changes = nullptr;
  bool sleep_state_enabled = false;
};

inline constexpr uint32_t kPostDetectionSlice = 750;
inline constexpr uint32_t kTimestampSlice = 350;
inline constexpr uint32_t kHistoryReportProbabilitySlice = 375;

// The post-detection series (type 8): the first message, then slices of
// probabilities, levels, raw PPG and timestamps; `final` on the last.
// Returns the number of messages handed to the sink.
uint32_t BuildAndSendPostDetectionEventMetadata(const PostDetectionContext& context,
                                                MessageSink& sink);

// The model output history reports (type 11) after a status response:
// probabilities in slices of 375, then timestamps in slices of 350, `final`
// on the last timestamp slice. Returns the number of messages sent.
uint32_t SendModelProbabilityHistory(uint64_t host_ns, uint64_t boot_ns,
                                     const ProbabilityHistory& probabilities,
                                     const TimestampHistory& timestamps, MessageSink& sink);

// The raw PPG slices start here: values before it are not sent.
uint32_t RawPpgStartIndex(uint64_t ppg_samples_post_detection);

}  // namespace chre::tirrak
