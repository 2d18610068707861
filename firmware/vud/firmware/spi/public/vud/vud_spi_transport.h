#pragma once

// One transport server per link channel of the sensor framework's message
// service: the first message on a channel creates its transport, later
// messages feed it, and answers go back on the same channel.

#include <cstdint>

#include "pw_sync/mutex.h"
#include "vek/korrima/pellak_transport.h"
#include "vud/vud_transport.h"

namespace vud {

class SpiTransportMgr;

class SpiTransportServer : public VudPushedTransport<VudTransportServer> {
 public:
  static constexpr uint32_t kMaxMsgSize = 255;

  SpiTransportServer(SpiTransportMgr* mgr, uint8_t channel);
  uint8_t channel() const { return channel_; }
  void SetIsConnected(bool connected) override;

 protected:
  VudErr SendLimitedMsg(const MsgDesc* desc) override;

 private:
  friend class SpiTransportMgr;
  SpiTransportMgr* mgr_;
  refcount::reffed_ptr<SpiTransportServer> next_;
  uint8_t channel_;
};

class SpiTransportMgr : public vek::mf_services::ap::PellakTransport::MessageListener {
 public:
  // The link's message service of the sensor framework (channels 1 to 15).
  static constexpr vek::mf_services::ap::MessageService kMessageService =
      vek::mf_services::ap::MessageService::kVud;
  // The notice sent on a channel whose transport was dropped.
  static constexpr uint8_t kDisconnectNotice[4] = {0xff, 0xff, 0xff, 0xff};

  explicit SpiTransportMgr(vek::mf_services::ap::PellakTransport& transport)
      : transport_(transport) {}

  VudErr Init();
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override;

  VudErr HandleSpiMessage(uint8_t channel, const uint8_t* bytes, uint32_t size);
  VudErr CreateTransportForChannel(uint8_t channel);
  refcount::reffed_ptr<SpiTransportServer> FindTransportForChannel(uint8_t channel);
  VudErr RemoveTransportForChannel(uint8_t channel);

  vek::mf_services::ap::PellakTransport& transport() { return transport_; }
  uint16_t created_count() const { return created_count_; }

 private:
  vek::mf_services::ap::PellakTransport& transport_;
  pw::sync::Mutex mutex_;
  refcount::reffed_ptr<SpiTransportServer> head_;
  uint16_t created_count_ = 0;
};

// The "disconnect_events" counter of the metric group "spi".
uint32_t SpiTransportDisconnectEvents();

}  // namespace vud
