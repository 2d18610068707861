#pragma once

// The trajectory nanoapp's queue of smoothed fixes and their delivery to
// the host: at most 360 queued (a full queue drops the oldest); a batch is
// flushed when the first fix after a start arrives, when the queue is full
// or when the time window has passed, and on the host's demand. Each flush
// sends as many messages of at most 4000 bytes as it takes. A message the
// runtime refuses loses the locations encoded into it (counted); the rest
// stay queued. On the nanoapp's event thread.

#include <cstdint>

#include "chre/util/array_queue.h"
#include "fitness_common/chre_services.h"

namespace chre::trajectory::gnssbatch {

enum GnssBatchState : uint8_t { kUndefined = 0, kStarted = 1, kStopped = 2, kPaused = 3 };

enum GnssBatchFlushCaller : uint8_t {
  kCallerUndefined = 0,
  kOnGnss = 1,
  kStop = 2,
  kPause = 3,
  kHandleTimerEvent = 4,
  kHostAwake = 5,
  kRequestDataDeliveryFlush = 6,
  kNanoappStop = 7,
  kNanoappStreaming = 8,
};
const char* FlushCallerName(uint8_t caller);

struct GnssElement {
  int64_t host_time_ns;
  uint64_t fix_time_ms;
  int32_t latitude_e7;
  int32_t longitude_e7;
  float altitude_m;
  float bearing_deg;
  float horizontal_accuracy_m;
  uint8_t extra;
};

class GnssBatch {
 public:
  static constexpr size_t kQueueSize = 360;
  static constexpr uint32_t kMessageBufferSize = 4000;
  static constexpr uint32_t kDefaultWindowMs = 3'600'000;
  static constexpr uint32_t kMessageType = 2;

  void Start(uint16_t endpoint, uint32_t window_ms, float threshold_m);
  void OnGnss(uint64_t now_ns, const fitness::GnssLocationEvent& fix);
  void Flush(GnssBatchFlushCaller caller);
  void Pause();
  void Stop();
  void DebugDump() const;

  GnssBatchState state() const { return state_; }
  size_t queued() const { return queue_.size(); }
  uint64_t sent_elements() const { return sent_elements_; }
  uint64_t sent_batches() const { return sent_batches_; }
  uint64_t lost_elements() const { return lost_elements_; }

 private:
  void LogState() const;
  const char* StateName() const;

  GnssBatchState state_ = kUndefined;
  uint32_t window_ms_ = kDefaultWindowMs;
  uint64_t batch_start_ms_ = 0;
  uint16_t endpoint_ = 0xFFFE;
  bool flush_next_ = false;
  ::chre::ArrayQueue<GnssElement, kQueueSize> queue_;
  float threshold_m_ = 0;
  uint64_t sent_elements_ = 0;
  uint64_t sent_batches_ = 0;
  uint64_t elements_since_start_ = 0;
  uint64_t batches_since_start_ = 0;
  uint64_t last_batch_chre_ns_ = 0;
  uint64_t last_batch_host_ns_ = 0;
  uint64_t pause_start_ns_ = 0;
  uint64_t pause_duration_ns_ = 0;
  uint64_t last_pause_duration_ns_ = 0;
  uint32_t resume_count_ = 0;
  // Locations encoded into messages the runtime refused.
  uint64_t lost_elements_ = 0;
};

}  // namespace chre::trajectory::gnssbatch
