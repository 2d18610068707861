#pragma once

// Batching a metric's values for the host. A batch encodes each value at once
// into its fixed buffer as one FlatDataUpdates message (delta-coded
// timestamps: the first update's host time in µs is the message's base) and
// sends it with tag 7 when the buffer is full, when its flush timer fires,
// when the host asks for a flush or wakes up, or after every value in
// streaming mode.
//
// A message the runtime does not take (no host endpoint yet, no heap, a
// refused chunk) stays in the buffer and goes with the next flush; values
// that no longer fit meanwhile are refused with RESOURCE_EXHAUSTED.
// CHRE event loop thread only; timer expiries come through the provider.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "hmo/host_messenger.h"
#include "hmo/metric_data.h"
#include "hmo/protocol.h"
#include "hmo/timer.h"
#include "pw_bytes/span.h"
#include "pw_function/function.h"
#include "pw_protobuf/encoder.h"
#include "pw_status/status.h"

namespace hmo {

// Writes one FlatDataUpdates message into a caller's buffer.
class FlatDataUpdatesEncoder {
 public:
  explicit FlatDataUpdatesEncoder(pw::ByteSpan buffer) : buffer_(buffer) { Reset(); }

  // Starts a new message over the same buffer.
  void Reset() {
    encoder_.emplace(buffer_);
    last_time_us_ = 0;
  }

  // RESOURCE_EXHAUSTED: full (a volatile int or float value also when it
  // would eat into the statistics reserve); INVALID_ARGUMENT: a derivation
  // the value kind has no field for; FAILED_PRECONDITION: older than the
  // previous update. Nothing is written on failure.
  pw::Status EncodeMetricData(const MetricData<int>& data);
  pw::Status EncodeMetricData(const MetricData<float>& data);
  pw::Status EncodeMetricData(const MetricData<pw::ConstByteSpan>& data);
  pw::Status EncodeStatsData(const StatsData<int>& stats);
  pw::Status EncodeStatsData(const StatsData<float>& stats);

  // Size estimates in bytes (a tag of field n takes 1 byte for n <= 15).
  static constexpr size_t EstimateInt32ValueSize() { return 4; }
  static constexpr size_t EstimateFloatValueSize() { return 5; }
  template <typename T>
  static constexpr size_t EstimateDataUpdateSize(unsigned /*count*/) {
    return (std::is_same_v<T, int> ? EstimateInt32ValueSize() : EstimateFloatValueSize()) +
           pw::protobuf::TagSizeBytes(2) + 3;
  }
  static constexpr size_t EstimateInt32StatsValueSize() { return 12; }
  static constexpr size_t EstimateFloatStatsValueSize() { return 3 * (1 + 4); }
  template <typename T>
  static constexpr size_t EstimateStatsDataUpdateSize() {
    // Field 8 or 9 holding a StatsData whose field 2 holds the stats value,
    // then the delta and the segment number.
    constexpr size_t value =
        std::is_same_v<T, int> ? EstimateInt32StatsValueSize() : EstimateFloatStatsValueSize();
    constexpr size_t stats_data = 1 + 1 + value;
    return 2 + stats_data + pw::protobuf::TagSizeBytes(2) + pw::protobuf::TagSizeBytes(1) + 8;
  }
  // Fewer bytes left than one value plus three statistics updates.
  template <typename T>
  bool WillOverflowStatsReserves() const {
    return capacity() - size() <
           EstimateDataUpdateSize<T>(1) + 3 * EstimateStatsDataUpdateSize<T>();
  }

  size_t capacity() const { return buffer_.size(); }
  size_t size() const { return encoder_->size(); }
  pw::ConstByteSpan data() const { return encoder_->data(); }

 private:
  pw::Status WriteHeader(CanonicalType type, uint64_t timestamp_ns);
  pw::Result<uint64_t> Delta(uint64_t timestamp_ns);
  pw::Status WriteUpdate(CanonicalType type, uint64_t timestamp_ns,
                         msg::pwpb::FlatDataUpdate::Message& update);

  pw::ByteSpan buffer_;
  std::optional<pw::protobuf::MemoryEncoder> encoder_;
  int64_t last_time_us_ = 0;
};

static_assert(FlatDataUpdatesEncoder::EstimateDataUpdateSize<int>(1) == 8);
static_assert(FlatDataUpdatesEncoder::EstimateDataUpdateSize<float>(1) == 9);
static_assert(FlatDataUpdatesEncoder::EstimateStatsDataUpdateSize<int>() == 26);
static_assert(FlatDataUpdatesEncoder::EstimateStatsDataUpdateSize<float>() == 29);

// Mode and timer of a batch, driven by the provider.
class DataUpdatesBatchController {
 public:
  DataUpdatesBatchController() = default;
  virtual ~DataUpdatesBatchController() { flush_timer_.CancelTimer(); }
  DataUpdatesBatchController(const DataUpdatesBatchController&) = delete;
  DataUpdatesBatchController& operator=(const DataUpdatesBatchController&) = delete;

  // Periods below 900 s flush on a timer that re-arms after each flush;
  // longer ones run no timer (flushes come from a full buffer or the host).
  void SetBatchingMode(uint32_t period_s);
  // Flushes, then sends every value at once.
  void SetStreamingMode();
  // True when `cookie` is this batch's timer: flushes and re-arms it.
  bool FireTimerForFlushing(const void* cookie);
  virtual void Flush() = 0;

  bool streaming() const { return streaming_; }
  bool IsFlushTimerSet() const { return flush_timer_.IsSet(); }
  uint64_t flush_period_ns() const { return flush_period_ns_; }

  static constexpr uint32_t kLongestTimedPeriodS = 899;

 private:
  bool streaming_ = false;
  ChreTimer flush_timer_;
  uint64_t flush_period_ns_ = 0;
};

// The value a batch of T encodes: int and float as they are, any OEM message
// as its serialized bytes.
template <typename T>
using BatchValue =
    std::conditional_t<std::is_same_v<T, int> || std::is_same_v<T, float>, T, pw::ConstByteSpan>;

// The code of a batch of one value kind, shared by every buffer size: the
// owner gives the buffers (DataUpdatesBatch below holds them). Its members
// are compiled once for each kind (data_updates_batch.cc).
template <typename Value>
class ValueDataUpdatesBatch : public DataUpdatesBatchController {
 public:
  using BeforeFlush = pw::Function<void()>;

  // A segment total replaces the pending one (sent after the batch at the
  // next flush); any other value is appended.
  pw::Status EncodeMetricData(const MetricData<Value>& data);

  // Appends what `write` encodes; a full buffer is flushed and `write` runs
  // once more. In streaming mode every appended value is flushed at once.
  template <typename Write>
  pw::Status EncodeBatchable(Write&& write) {
    pw::Status result = write(encoder_);
    if (result.IsResourceExhausted()) {
      // Streaming too: a buffer that filled while the host could not take it
      // must not refuse every later value.
      Flush();
      result = write(encoder_);
    }
    if (streaming() && result.ok()) Flush();
    return result;
  }

  void Flush() override;

  // A volatile metric's statistics, written just before a flush (into the
  // room the values leave for them); never flushes.
  template <typename Stats>
  pw::Status EncodeStatsData(const Stats& stats) {
    return encoder_.EncodeStatsData(stats);
  }

  void ResetEncoder() { encoder_.Reset(); }
  const FlatDataUpdatesEncoder& encoder() const { return encoder_; }

 protected:
  // `pending_bytes` keeps a serialized pending total (empty for int and
  // float values); both buffers outlive the batch.
  ValueDataUpdatesBatch(pw::ByteSpan buffer, pw::ByteSpan pending_bytes, BeforeFlush before_flush)
      : encoder_(buffer), before_flush_(std::move(before_flush)), pending_bytes_(pending_bytes) {}

 private:
  FlatDataUpdatesEncoder encoder_;
  BeforeFlush before_flush_;
  std::optional<MetricData<Value>> pending_segment_total_;
  pw::ByteSpan pending_bytes_;
};

extern template class ValueDataUpdatesBatch<int>;
extern template class ValueDataUpdatesBatch<float>;
extern template class ValueDataUpdatesBatch<pw::ConstByteSpan>;

namespace internal {

// The buffers of a batch, a base of it so that they exist before the batch's
// encoder is made over them.
template <size_t kBufferSize, size_t kPendingSize>
struct DataUpdatesBatchBuffers {
  std::array<std::byte, kBufferSize> buffer{};
  std::array<std::byte, kPendingSize> pending_bytes{};
};

}  // namespace internal

// BatchingParameters::kBufferSize sizes the buffer; Kind (1 volatile or
// opaque, 2 cumulative) and Flag describe the owner and change nothing here.
// The pending total's bytes, when values are serialized, take a second
// buffer of the same size (never larger than the message that carries them).
template <typename T, typename BatchingParameters, int Kind, bool Flag>
class DataUpdatesBatch
    : private internal::DataUpdatesBatchBuffers<
          BatchingParameters::kBufferSize,
          std::is_same_v<BatchValue<T>, pw::ConstByteSpan> ? BatchingParameters::kBufferSize : 0>,
      public ValueDataUpdatesBatch<BatchValue<T>> {
  using Core = ValueDataUpdatesBatch<BatchValue<T>>;

 public:
  using Value = BatchValue<T>;
  using BeforeFlush = typename Core::BeforeFlush;
  static constexpr size_t kBufferSize = BatchingParameters::kBufferSize;

  DataUpdatesBatch() : Core(this->buffer, this->pending_bytes, nullptr) {}
  explicit DataUpdatesBatch(BeforeFlush before_flush)
      : Core(this->buffer, this->pending_bytes, std::move(before_flush)) {}
};

namespace internal {

// A consumer's batch, a base of the consumer ahead of the code that uses it,
// so that it is made first.
template <typename Batch>
struct BatchHolder {
  BatchHolder() = default;
  explicit BatchHolder(typename Batch::BeforeFlush before_flush) : batch(std::move(before_flush)) {}
  Batch batch;
};

}  // namespace internal

}  // namespace hmo
