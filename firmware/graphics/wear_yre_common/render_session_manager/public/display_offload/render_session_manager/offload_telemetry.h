#pragma once

// Per-session rendering statistics: ten counters for every session the
// collector was told of, and four duration histograms for at most five
// selected sessions. The manager tells it of creation, destruction and
// selection; a session's telemetry messages arrive through a
// SessionTelemetrySender bound to the session's id. Render thread only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "display_offload/render_session_manager/render_session.h"
#include "pw_allocator/allocator.h"
#include "pw_containers/vector.h"
#include "pw_span/span.h"

namespace display_offload::display_offload_telemetry {

struct TelemetryMessage {
  uint8_t type = 0;
  int64_t duration_us = 0;  // types 1-4
  int32_t values[6] = {};   // type 5: [0]; type 6: three current, three peak; type 7: three
};

class TelemetrySender {
 public:
  virtual ~TelemetrySender() = default;
  virtual void sendTelemetry(const TelemetryMessage& message) = 0;
};

}  // namespace display_offload::display_offload_telemetry

namespace display_offload::render_session_manager {

using display_offload_telemetry::TelemetryMessage;

struct SessionHistograms {
  static constexpr size_t kBuckets = 26;
  std::array<std::array<int, kBuckets>, 4> histograms{};
};

struct SessionStatsData {
  SessionStatsData() = default;
  SessionStatsData(SessionStatsData&&) = default;
  SessionStatsData& operator=(SessionStatsData&&) = default;
  void reset();

  int32_t session_id = 0;
  bool selected = false;
  bool active = false;
  Owned<SessionHistograms> histograms{nullptr, AllocatorDeleter{}};
  int32_t latest = 0;
  int32_t peak[3] = {};
  int32_t current[3] = {};
  int32_t second_peak[3] = {};
};

class OffloadTelemetryCollector {
 public:
  static constexpr size_t kMaxSessions = 10;
  static constexpr size_t kMaxHistogramSessions = 5;

  explicit OffloadTelemetryCollector(pw::Allocator& allocator) : allocator_(allocator) {}

  void onSessionCreated(int32_t id);
  void onSessionDestroyed(int32_t id);
  void onSelectionChanged(pw::span<const int32_t> ids);
  void onOffloadSessionTelemetry(int32_t id, const TelemetryMessage& message);
  static void updateSessionHistogram(std::array<int, SessionHistograms::kBuckets>& histogram,
                                     int64_t duration_us, int64_t bucket_width_us);

  const pw::Vector<SessionStatsData, kMaxSessions>& sessions() const { return sessions_; }
  const SessionStatsData* find(int32_t id) const;

 private:
  SessionStatsData* findMutable(int32_t id);
  Owned<SessionHistograms> newHistograms();

  pw::Vector<SessionStatsData, kMaxSessions> sessions_;
  pw::Allocator& allocator_;
};

class SessionTelemetrySender final : public display_offload_telemetry::TelemetrySender {
 public:
  SessionTelemetrySender(OffloadTelemetryCollector& collector, int32_t session_id)
      : collector_(collector), session_id_(session_id) {}
  void sendTelemetry(const TelemetryMessage& message) override {
    collector_.onOffloadSessionTelemetry(session_id_, message);
  }

 private:
  OffloadTelemetryCollector& collector_;
  int32_t session_id_;
};

}  // namespace display_offload::render_session_manager
