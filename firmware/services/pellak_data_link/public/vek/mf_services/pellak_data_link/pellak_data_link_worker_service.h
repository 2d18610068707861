#pragma once

// The thread of every MCU data link's reads, writes and closes: a framework
// service that is also the links' worker. A link's request becomes a
// private message to this service; its dispatch hands the work back to the
// link on "ap_service_task".

#include <cstdint>

#include "pw_span/span.h"
#include "vek/data_link/mcu_pellak_data_link_worker.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::pellak_data_link {

class PellakDataLinkWorkerService final : public msgframework::Service,
                                          public shared::data_link::McuPellakDataLinkWorker {
 public:
  static constexpr ServiceId kServiceId = kDataLinkWorkerService;
  // Each carries the client's cookie as its value.
  struct MessageType {
    static constexpr mf_services::MessageType kPellakDataLinkWorkerRead =
        MessageTypeOf(kDataLinkWorkerService, 0x01);
    static constexpr mf_services::MessageType kPellakDataLinkWorkerWrite =
        MessageTypeOf(kDataLinkWorkerService, 0x02);
    static constexpr mf_services::MessageType kPellakDataLinkWorkerClose =
        MessageTypeOf(kDataLinkWorkerService, 0x03);
  };

  explicit PellakDataLinkWorkerService(pw::span<Client*> slots)
      : Service(kServiceId, "DataLink Worker"), McuPellakDataLinkWorker(slots) {}

  void Dispatch(const msgframework::Message* message) override;
  void Setup() override {}
  void Teardown() override {}

 protected:
  void DoScheduleRead(uint8_t cookie) override;
  void DoScheduleWrite(uint8_t cookie) override;
  void DoScheduleClose(uint8_t cookie) override;
};

}  // namespace vek::mf_services::pellak_data_link
