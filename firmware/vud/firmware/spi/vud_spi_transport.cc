#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_spi_transport.h"

#include <mutex>

#include "pw_log/log.h"
#include "pw_metric/metric.h"
#include "vek/stats/stat_variable.h"
#include "vud/vud_metric.h"
#include "vud/vud_power_mgr.h"

namespace vud {
namespace {

pw::metric::TypedMetric<uint32_t>& DisconnectEvents() {
  static pw::metric::Group group("spi", GetVudMetricGroup());
  static pw::metric::TypedMetric<uint32_t> metric("disconnect_events", 0u, group);
  return metric;
}

// Messages from the application processor's link channels that the
// framework could not read ("rx_nwu_errs" of "msg_stat" counts them too).
vek::stats::StatVariable<uint32_t> g_refused_stat("vud::rx_refused", "%u");

}  // namespace

uint32_t SpiTransportDisconnectEvents() { return DisconnectEvents().value(); }

// --- SpiTransportServer -------------------------------------------------------

SpiTransportServer::SpiTransportServer(SpiTransportMgr* mgr, uint8_t channel)
    : VudPushedTransport(kVudTransportKindAp), mgr_(mgr), channel_(channel) {
  set_max_msg_size(kMaxMsgSize);
}

VudErr SpiTransportServer::SendLimitedMsg(const MsgDesc* desc) {
  if (VudPowerMgrInst* power = VudPowerMgr::Instance();
      power != nullptr && power->state() == kVudApPowerSuspend) {
    VudTransportMgr::msg_stat().tx_ap_suspend_count.fetch_add(1, std::memory_order_relaxed);
  }
  if (!mgr_->transport().SendMessage(channel_, desc->bytes, desc->size).ok()) return kErrTooMany;
  return kErrNone;
}

void SpiTransportServer::SetIsConnected(bool connected) {
  const bool was_connected = is_connected();
  // Removal below drops the manager's reference.
  refcount::reffed_ptr<SpiTransportServer> self(this, refcount::kAddRef);
  VudPushedTransport::SetIsConnected(connected);
  if (connected || !was_connected) return;
  PW_LOG_WARN("SPI transport channel %d disconnected", static_cast<int>(channel_));
  DisconnectEvents().Increment();
  if (!mgr_->transport()
           .SendMessage(channel_, SpiTransportMgr::kDisconnectNotice,
                        sizeof(SpiTransportMgr::kDisconnectNotice))
           .ok()) {
    // The peer learns of it when its next request goes unanswered.
    PW_LOG_ERROR("Failed to send the disconnect notice on channel %d", static_cast<int>(channel_));
  }
  (void)mgr_->RemoveTransportForChannel(channel_);
}

// --- SpiTransportMgr ------------------------------------------------------------

VudErr SpiTransportMgr::Init() {
  if (!transport_.AddMessageListener(kMessageService, this).ok()) return kErrAlreadyExists;
  return kErrNone;
}

pw::Status SpiTransportMgr::DoOnMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) {
  (void)HandleSpiMessage(channel, bytes, size);
  return pw::OkStatus();
}

VudErr SpiTransportMgr::HandleSpiMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) {
  refcount::reffed_ptr<SpiTransportServer> server = FindTransportForChannel(channel);
  if (!server) {
    (void)CreateTransportForChannel(channel);
    server = FindTransportForChannel(channel);
    if (!server) {
      PW_LOG_ERROR("Could not find a server for channel %u", static_cast<unsigned>(channel));
      return kErrUnavailable;
    }
    PW_LOG_INFO("Allocate new transport server for channel %u, total %u",
                static_cast<unsigned>(channel), static_cast<unsigned>(created_count_));
  }
  const VudErr err = server->ProcessMsg(bytes, size, false);
  if (err == kErrInvalidMsg) {
    // A message the framework cannot read: counted, logged where refused
    // (at most once a minute).
    VudTransportMgr::msg_stat().rx_nwu_errs.fetch_add(1, std::memory_order_relaxed);
    g_refused_stat.Add();
  }
  return err;
}

VudErr SpiTransportMgr::CreateTransportForChannel(uint8_t channel) {
  std::lock_guard lock(mutex_);
  for (SpiTransportServer* s = head_.get(); s != nullptr; s = s->next_.get()) {
    if (s->channel_ == channel) {
      PW_LOG_ERROR("Tried to create new transport for existing channel %u",
                   static_cast<unsigned>(channel));
      return kErrInvalidValue;
    }
  }
  SpiTransportServer* raw = new (kVudHeapMain) SpiTransportServer(this, channel);
  if (raw == nullptr) {
    PW_LOG_ERROR("Could not allocate SPI transport server");
    return kErrNoMem;
  }
  auto server = refcount::AdoptRef(raw);
  const VudErr err = server->Init();
  if (err != kErrNone) {
    PW_LOG_ERROR("SpiTransportServer init failed");
    return err;
  }
  server->next_ = head_;
  head_ = server;
  ++created_count_;
  return kErrNone;
}

refcount::reffed_ptr<SpiTransportServer> SpiTransportMgr::FindTransportForChannel(uint8_t channel) {
  std::lock_guard lock(mutex_);
  for (SpiTransportServer* s = head_.get(); s != nullptr; s = s->next_.get()) {
    if (s->channel_ == channel)
      return refcount::reffed_ptr<SpiTransportServer>(s, refcount::kAddRef);
  }
  return nullptr;
}

VudErr SpiTransportMgr::RemoveTransportForChannel(uint8_t channel) {
  refcount::reffed_ptr<SpiTransportServer> removed;
  std::lock_guard lock(mutex_);
  refcount::reffed_ptr<SpiTransportServer>* link = &head_;
  while (*link) {
    if ((*link)->channel_ == channel) {
      removed = *link;
      *link = removed->next_;
      removed->next_ = nullptr;
      return kErrNone;
    }
    link = &(*link)->next_;
  }
  return kErrNotFound;
}

}  // namespace vud
