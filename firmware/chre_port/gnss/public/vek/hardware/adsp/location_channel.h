#pragma once

// Channel 1 of the DSP link: the request/response protocol with the DSP's
// location client (GNSS), its asynchronous location and measurement events,
// and the session state restored after the DSP restarts.
//
// Every message is cut into fragments of at most 244 payload bytes behind an
// 11-byte header (transaction counter, total length, 16, message id,
// fragment number from 1, fragment count, bytes in this fragment). A request
// waits up to 200 ms for the response of the same id; afterwards it is no
// longer outstanding, and a response arriving then is stale (ids 1, 2 and 3
// are then the DSP's own open, close and resync).
//
// Requests run on their callers' threads (the send mutex keeps the fragments
// of two messages apart); packets arrive on the DSP link thread. Events are
// taken from the event allocator and handed to the handler, which owns them
// and gives them back to the allocator.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "pw_function/function.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "pw_sync/timed_thread_notification.h"
#include "vek/hardware/adsp/gnss_types.h"
#include "vek/hardware/adsp/transport.h"

namespace vek::hardware::adsp {

enum class LocationMessageId : uint8_t {
  kOpen = 1,
  kClose = 2,
  kResync = 3,
  kRegEventMask = 33,
  kLocationStart = 34,
  kLocationStop = 35,
  kLocationEvent = 36,
  kIgnored37 = 37,
  kIgnored38 = 38,
  kMeasurementEvent = 134,
  kSetStatisticsConfig = 217,
  kStatisticsReport = 219,
  kSetLocationPdr = 220,
  kGetLocationPdr = 221,
  kGetPdrMagCalState = 222,
  kSetExerciseMode = 223,
};

inline constexpr size_t kLocationHeaderBytes = 11;
inline constexpr size_t kLocationFragmentBytes = 244;
inline constexpr uint8_t kLocationProtocolMarker = 16;
// One measurement event and 128 measurements.
inline constexpr size_t kMaxGnssMeasurements = 128;
inline constexpr size_t kMeasurementBufferBytes =
    sizeof(chreGnssDataEvent) + kMaxGnssMeasurements * sizeof(chreGnssMeasurement);
static_assert(kMeasurementBufferBytes == 8248);
// Bit 0: location events, bit 24: measurement events.
inline constexpr uint64_t kLocationEventMaskBit = 1ull << 0;
inline constexpr uint64_t kMeasurementEventMaskBit = 1ull << 24;

// Where events come from. Implementations are used from the DSP link thread
// and the handler's thread.
class GnssEventAllocator {
 public:
  virtual ~GnssEventAllocator() = default;
  virtual chreGnssLocationEvent* AllocateLocationEvent() = 0;
  virtual gnss::ChreGnssDataEventWrapper AllocateDataEvent(size_t measurement_count) = 0;
  virtual void Free(chreGnssLocationEvent* event) = 0;
  virtual void Free(gnss::ChreGnssDataEventWrapper event) = 0;
};

// A fixed pool of `kEvents` location events and `kEvents` measurement
// events with room for 128 measurements each.
template <size_t kEvents>
class StaticGnssEventPool final : public GnssEventAllocator {
 public:
  chreGnssLocationEvent* AllocateLocationEvent() override {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kEvents; ++i) {
      if (!location_used_[i]) {
        location_used_[i] = true;
        location_[i] = {};
        if (++location_taken_ > location_peak_) location_peak_ = location_taken_;
        return &location_[i];
      }
    }
    return nullptr;
  }
  gnss::ChreGnssDataEventWrapper AllocateDataEvent(size_t measurement_count) override {
    if (measurement_count > kMaxGnssMeasurements) return {};
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kEvents; ++i) {
      if (!data_used_[i]) {
        data_used_[i] = true;
        data_[i] = {};
        if (++data_taken_ > data_peak_) data_peak_ = data_taken_;
        return {&data_[i], measurements_[i].data()};
      }
    }
    return {};
  }
  void Free(chreGnssLocationEvent* event) override {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kEvents; ++i) {
      if (&location_[i] == event && location_used_[i]) {
        location_used_[i] = false;
        --location_taken_;
      }
    }
  }
  void Free(gnss::ChreGnssDataEventWrapper event) override {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < kEvents; ++i) {
      if (&data_[i] == event.event && data_used_[i]) {
        data_used_[i] = false;
        --data_taken_;
      }
    }
  }

  // The most events of each kind ever taken at once (high-water marks).
  size_t location_peak() {
    std::lock_guard lock(mutex_);
    return location_peak_;
  }
  size_t data_peak() {
    std::lock_guard lock(mutex_);
    return data_peak_;
  }

 private:
  pw::sync::Mutex mutex_;
  size_t location_taken_ = 0;
  size_t location_peak_ = 0;
  size_t data_taken_ = 0;
  size_t data_peak_ = 0;
  std::array<chreGnssLocationEvent, kEvents> location_{};
  std::array<bool, kEvents> location_used_{};
  std::array<chreGnssDataEvent, kEvents> data_{};
  std::array<std::array<chreGnssMeasurement, kMaxGnssMeasurements>, kEvents> measurements_{};
  std::array<bool, kEvents> data_used_{};
};

// The location controller the context hub's GNSS provider drives.
class LocationController {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    // Take ownership of the event (give it back to the allocator).
    virtual void HandleLocationEvent(chreGnssLocationEvent* event) = 0;
    virtual void HandleMeasurementEvent(gnss::ChreGnssDataEventWrapper event) = 0;
  };

  // Where exercise-type hints come from.
  class EventPublisher {
   public:
    virtual ~EventPublisher() = default;
    // `listener` gets (exercise type, stopped).
    virtual void RegisterExerciseListener(pw::Function<void(uint8_t, bool)>&& listener) = 0;
  };

  virtual ~LocationController() = default;
  virtual void RegisterHandler(Handler* handler) = 0;
  virtual pw::Status SendGnssOpen() = 0;
  virtual pw::Status SendRegisterEvents(uint64_t mask) = 0;
  virtual pw::Status SendStartLocation(uint32_t interval_ms) = 0;
  virtual pw::Status SendStopLocation() = 0;
  virtual pw::Status SendGnssClose() = 0;
  virtual void SetEventPublisherService(EventPublisher& publisher) = 0;
};

struct LocationChannelCounters {
  uint32_t dropped_messages = 0;  // malformed, out of order or beyond the buffer
  uint32_t allocation_failures = 0;
  uint32_t stale_responses = 0;
};

class LocationChannel final : public Connection, public LocationController {
 public:
  LocationChannel(AdspTransport& transport, GnssEventAllocator& allocator);

  void RegisterHandler(Handler* handler) override { handler_.store(handler); }
  pw::Status SendGnssOpen() override;
  pw::Status SendRegisterEvents(uint64_t mask) override;
  pw::Status SendStartLocation(uint32_t interval_ms) override;
  pw::Status SendStopLocation() override;
  pw::Status SendGnssClose() override;
  void SetEventPublisherService(EventPublisher& publisher) override;

  pw::Status SendSetGnssPdrMode(uint32_t mode);
  pw::Status SendGetGnssPdrMode();
  pw::Status SendGetPdrMagState();
  pw::Status SendSetExerciseMode(uint32_t type);
  // The exercise-type hint (from the event publisher).
  void OnExerciseType(uint8_t type, bool stopped);

  // Sends one message and waits for its response.
  pw::Status SendData(uint8_t id, const void* payload, size_t length);
  pw::Status SendData(uint8_t id) { return SendData(id, nullptr, 0); }

  std::optional<float> GetLastTtff() const;
  bool session_active() const;
  bool restore_pending() const;
  bool service_open() const;
  LocationChannelCounters counters() const;

 protected:
  void OnMessage(const uint8_t* data, uint32_t length) override;

 private:
  struct Header {
    uint32_t transaction;
    uint16_t total;
    uint8_t id;
    uint8_t number;
    uint8_t count;
    uint8_t length;
  };

  pw::Status SendFragment(uint8_t id, uint8_t number, uint8_t count, uint16_t total,
                          const uint8_t* data, size_t n);
  void HandleLocationEvent(const uint8_t* payload, size_t n);
  void ProcessGnssMeasurementPacket(const Header& header, const uint8_t* payload);
  void ConsumeMeasurements();
  void DropMeasurements();
  void ProcessResponse(uint8_t id, const uint8_t* payload, size_t n);
  void HandleAsyncOpenEvent();
  void HandleAsyncCloseEvent();
  void HandleAsyncResyncEvent(uint8_t status);
  void EnqueueGnssSessionResyncNonBlocking();
  void CountDropped();

  // The outstanding request.
  mutable pw::sync::Mutex request_mutex_;
  pw::sync::TimedThreadNotification response_ready_;
  bool awaiting_ = false;
  uint8_t last_id_ = 0;
  std::array<uint8_t, 16> response_{};
  // One message on the wire at a time.
  pw::sync::Mutex send_mutex_;
  uint32_t transaction_ = 0;
  std::array<uint8_t, kLocationHeaderBytes + kLocationFragmentBytes> tx_packet_{};
  // Measurement reassembly (DSP link thread only).
  Header last_header_{};
  bool in_progress_ = false;
  bool discarding_ = false;
  size_t write_offset_ = 0;
  alignas(8) std::array<uint8_t, kMeasurementBufferBytes> reassembly_{};

  std::atomic<Handler*> handler_{nullptr};
  GnssEventAllocator& allocator_;
  std::optional<int64_t> ttff_start_;
  std::optional<float> last_ttff_s_;

  // The session, restored after the DSP restarts.
  mutable pw::sync::Mutex session_mutex_;
  std::optional<uint64_t> event_mask_;
  std::optional<uint32_t> min_interval_ms_;
  bool service_open_ = false;
  bool restore_pending_ = false;
  bool session_active_ = false;

  LocationChannelCounters counters_;
  EventPublisher* publisher_ = nullptr;
};

}  // namespace vek::hardware::adsp
