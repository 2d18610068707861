#define PW_LOG_MODULE_NAME "BTVUD"

#include "vek/mf_services/bt_offload/bt_vud_server_stand_in.h"

#include <cstring>
#include <mutex>

#include "bt_control_generated.h"
#include "pw_log/log.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_msg.h"
#include "vud/vud_tx_msg.h"

namespace vek::mf_services::bt_offload {
namespace {

constexpr uint8_t kH4Acl = 2;
constexpr uint8_t kH4Sco = 3;
constexpr uint8_t kH4Event = 4;
constexpr uint8_t kH4Iso = 5;

const vud::VudUuid* ServerUuid() {
  static const vud::VudUuid uuid = [] {
    vud::VudUuid value{};
    static_assert(sizeof(value) == sizeof(BtVudServerStandIn::kServerUuid));
    std::memcpy(&value, BtVudServerStandIn::kServerUuid, sizeof(value));
    return value;
  }();
  return &uuid;
}

// The event type of an H4 packet type; 0 for one the host does not take.
int32_t EventTypeOf(uint8_t h4_type) {
  switch (h4_type) {
    case kH4Event:
      return 8;
    case kH4Acl:
      return 9;
    case kH4Sco:
      return 10;
    case kH4Iso:
      return 11;
    default:
      return 0;
  }
}

}  // namespace

BtVudServerStandIn::BtVudServerStandIn(OffloadPort& port)
    : vud::VudServer(ServerUuid()), port_(port) {
  set_name(kServerName);
  // Requests are short and run on the receive context.
  set_worker(nullptr);
}

BtVudServerStandIn::~BtVudServerStandIn() { Stop(); }

bool BtVudServerStandIn::Start() {
  if (added_) return true;
  if (vud::VudServerMgr::AddServer(this) != vud::kErrNone) {
    PW_LOG_ERROR("Adding the Bluetooth server failed");
    return false;
  }
  added_ = true;
  return true;
}

void BtVudServerStandIn::Stop() {
  if (added_) {
    vud::VudServerMgr::RemoveServer(this);
    added_ = false;
  }
  std::lock_guard lock(mutex_);
  host_.reset();
}

vud::VudErr BtVudServerStandIn::ProcessReq(vud::VudServerReq* req) {
  switch (req->GetReqType()) {
    case kHciRequestType:
      return ProcessHci(req);
    case kControlRequestType:
      return ProcessControl(req);
    default:
      return vud::VudServer::ProcessReq(req);
  }
}

vud::VudErr BtVudServerStandIn::Acknowledge(vud::VudServerReq* req) {
  vud::VudServerResp resp;
  resp.SetRespType(req->GetReqType());
  return SendResp(req, &resp);
}

vud::VudErr BtVudServerStandIn::ProcessHci(vud::VudServerReq* req) {
  const uint8_t* data = req->GetMsgReqData();
  const size_t size = req->GetMsgReqSize();
  // The flag, the type and at least the packet's first byte.
  if (data == nullptr || size < 3 || data[0] > 1) {
    PW_LOG_ERROR("Malformed HCI request (%u bytes)", static_cast<unsigned>(size));
    return vud::kErrInvalidMsg;
  }
  if (!port_.SendHciMessage(data + 1, static_cast<uint32_t>(size - 1), data[0] == 1)) {
    PW_LOG_WARN("The controller did not take an HCI packet of type %u",
                static_cast<unsigned>(data[1]));
    return vud::kErrNoSpace;
  }
  return Acknowledge(req);
}

vud::VudErr BtVudServerStandIn::ProcessControl(vud::VudServerReq* req) {
  const uint8_t* data = req->GetMsgReqData();
  const size_t size = req->GetMsgReqSize();
  if (data == nullptr || size == 0) return vud::kErrInvalidMsg;
  flatbuffers::Verifier verifier(data, size);
  if (!bt::fbs::VerifyBtControlMsgBuffer(verifier)) {
    PW_LOG_ERROR("Malformed control request (%u bytes)", static_cast<unsigned>(size));
    return vud::kErrInvalidMsg;
  }
  const bt::fbs::BtControlMsg* msg = bt::fbs::GetBtControlMsg(data);
  switch (msg->msg_type()) {
    case bt::fbs::BtControl::NotifyConfig: {
      const auto* config = msg->msg_as_NotifyConfig();
      PW_LOG_INFO("HCI passthrough %d, snoop log %d", config->hci_passthrough() ? 1 : 0,
                  config->snoop_log_mode() ? 1 : 0);
      if (config->hci_passthrough()) {
        std::lock_guard lock(mutex_);
        host_ = refcount::reffed_ptr<vud::VudTransport>(req->transport(), refcount::kAddRef);
      }
      port_.EnableHwInterface(config->hci_passthrough(),
                              config->hci_passthrough() ? this : nullptr);
      port_.SetSnoopLogEnabled(config->snoop_log_mode());
      break;
    }
    case bt::fbs::BtControl::SetPower: {
      const auto* power = msg->msg_as_SetPower();
      port_.SetPowerState(power->power_on(), power->mcu_drives_pin());
      break;
    }
    case bt::fbs::BtControl::SetLowPowerMode: {
      const auto* lpm = msg->msg_as_SetLowPowerMode();
      port_.EnableLpm(lpm->enable(), lpm->idle_time());
      break;
    }
    case bt::fbs::BtControl::SetBaudRate: {
      const auto* baud = msg->msg_as_SetBaudRate();
      if (baud->speed() <= 0) return vud::kErrInvalidArg;
      port_.SetBaudRate(static_cast<uint32_t>(baud->speed()), baud->stop_bits());
      break;
    }
    case bt::fbs::BtControl::GetDebugDump:
      port_.TriggerDebugInfoDump();
      break;
    default:
      PW_LOG_ERROR("Unknown control message %d", static_cast<int>(msg->msg_type()));
      return vud::kErrNotSupported;
  }
  return Acknowledge(req);
}

pw::Status BtVudServerStandIn::SendPacketToAP(uint8_t type, pw::ConstByteSpan packet) {
  const int32_t event_type = EventTypeOf(type);
  if (event_type == 0 || packet.size() > kMaxPacketBytes) return pw::Status::InvalidArgument();
  refcount::reffed_ptr<vud::VudTransport> host;
  {
    std::lock_guard lock(mutex_);
    host = host_;
  }
  if (host == nullptr) return pw::Status::FailedPrecondition();
  vud::VudFlatBufferBuilder event(vud::kVudFbbInitialSize + packet.size());
  const auto bytes =
      event.CreateVector(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
  event.Finish(vud::CreateVudMsgEvent(event, static_cast<vud::VudMsgEventType>(event_type), bytes));
  vud::VudTxMsg msg;
  msg.SetMsgType(static_cast<vud::VudMsgType>(kPacketMessageType));
  msg.SetData(event.GetBufferPointer(), event.GetSize());
  if (SendMsg(host.get(), &msg) != vud::kErrNone) return pw::Status::Unavailable();
  return pw::OkStatus();
}

}  // namespace vek::mf_services::bt_offload
