#pragma once

// Answers the application processor's time-sync requests on the "timesync"
// channel with the MCU's steady-clock time in nanoseconds. The answer is
// built and sent in the receive callback, on the link's thread.
//
// Request (9 bytes): u8 version (1), 8 bytes of the requester's.
// Reply (17 bytes): u8 version (1), the request's 8 bytes, u64 LE MCU time
// in nanoseconds. A request of another size or version gets no reply; it is
// counted in the statistics variable "tsync::refused" and logged the first
// time, then at most once a minute.

#include <array>
#include <cstddef>
#include <cstdint>

#include "vek/korrima/pellak_transport.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::time_sync {

class TimeSyncService final : public ap::PellakTransport::MessageListener,
                              public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kTimeSyncService;
  static constexpr ap::MessageService kMessageService = ap::MessageService::kTimeSync;
  static constexpr uint8_t kChannel = ap::ChannelOf(kMessageService);
  static constexpr uint8_t kVersion = 1;
  static constexpr size_t kRequestSize = 9;
  static constexpr size_t kReplySize = 17;

  TimeSyncService() : Service(kServiceId, "TimeSync") {}

  void set_transport(ap::PellakTransport* transport) { transport_ = transport; }

  // Listens on the time-sync message service.
  void Setup() override;
  void Dispatch(const msgframework::Message*) override {}
  void Teardown() override {}

  pw::Status DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) override;

  // Steady-clock ticks (32768 per second) as nanoseconds.
  static constexpr uint64_t TicksToNanoseconds(uint64_t ticks) { return ticks * 1953125 / 64; }
  static std::array<uint8_t, kReplySize> BuildReply(const uint8_t* request, uint64_t nanoseconds);

 private:
  ap::PellakTransport* transport_ = nullptr;
};

}  // namespace vek::mf_services::time_sync
