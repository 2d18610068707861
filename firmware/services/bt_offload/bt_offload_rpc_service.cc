#define PW_LOG_MODULE_NAME "BtOffload"

#include "vek/mf_services/bt_offload/bt_offload_rpc_service.h"

#include <algorithm>
#include <cstring>

#include "pw_log/log.h"

namespace vek::mf_services::bt_offload {
namespace {

using Service = BtOffloadRpcService;
using Empty = BtOffloadRpcService::Empty;

#define VEK_BT_OFFLOAD_METHOD(name, request, response)                                   \
  pw::rpc::NanopbUnaryMethod<Service, request, response, &Service::name, &request##_msg, \
                             &response##_msg>(pw::rpc::internal::Hash(#name))

// In the service's declaration order.
constexpr pw::rpc::Method kMethods[] = {
    VEK_BT_OFFLOAD_METHOD(ChangeBaudRate, vek_services_bt_offload_ChangeBaudRateRequest,
                          vek_services_bt_offload_Empty),
    VEK_BT_OFFLOAD_METHOD(Enable, vek_services_bt_offload_Empty, vek_services_bt_offload_Empty),
    VEK_BT_OFFLOAD_METHOD(Disable, vek_services_bt_offload_Empty, vek_services_bt_offload_Empty),
    VEK_BT_OFFLOAD_METHOD(HciReset, vek_services_bt_offload_Empty, vek_services_bt_offload_Empty),
    VEK_BT_OFFLOAD_METHOD(ReadLocalVersion, vek_services_bt_offload_Empty,
                          vek_services_bt_offload_ReadLocalVersionResponse),
    VEK_BT_OFFLOAD_METHOD(SetPowerState, vek_services_bt_offload_SetPowerStateRequest,
                          vek_services_bt_offload_Empty),
    VEK_BT_OFFLOAD_METHOD(LatencyProbe, vek_services_bt_offload_LatencyProbeRequest,
                          vek_services_bt_offload_LatencyProbeResponse),
    VEK_BT_OFFLOAD_METHOD(LoopbackThroughput, vek_services_bt_offload_LoopbackThroughputRequest,
                          vek_services_bt_offload_LoopbackThroughputResponse),
    VEK_BT_OFFLOAD_METHOD(MfgValidation, vek_services_bt_offload_Empty,
                          vek_services_bt_offload_MfgValidationResponse),
    VEK_BT_OFFLOAD_METHOD(GetSnoopLogDataNextChunk, vek_services_bt_offload_Empty,
                          vek_services_bt_offload_GetSnoopLogResponseData),
    VEK_BT_OFFLOAD_METHOD(StartGattOffload, vek_services_bt_offload_StartGattOffloadRequest,
                          vek_services_bt_offload_Empty),
    VEK_BT_OFFLOAD_METHOD(StopGattOffload, vek_services_bt_offload_StopGattOffloadRequest,
                          vek_services_bt_offload_Empty),
};

#undef VEK_BT_OFFLOAD_METHOD

static_assert(sizeof(vek_services_bt_offload_GetSnoopLogResponseData{}.data.bytes) ==
              BtOffloadRpcService::kSnoopChunkBytes);

uint32_t Le16(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
}

}  // namespace

BtOffloadRpcService::BtOffloadRpcService(OffloadPort& port, pw::ByteSpan snapshot, bool diagnostics,
                                         const Config& config)
    : pw::rpc::Service(kServiceId, kMethods),
      port_(port),
      snapshot_(snapshot),
      diagnostics_(diagnostics),
      config_(config) {}

bool BtOffloadRpcService::Allowed(const char* method) const {
  if (!diagnostics_) PW_LOG_WARN("BtOffload RPC %s not offered in this build", method);
  return diagnostics_;
}

pw::Status BtOffloadRpcService::ChangeBaudRate(
    const vek_services_bt_offload_ChangeBaudRateRequest& request, Empty&) {
  PW_LOG_INFO("BtOffload RPC ChangeBaudRate(%u)", static_cast<unsigned>(request.baud_rate));
  if (!Allowed("ChangeBaudRate")) return pw::Status::PermissionDenied();
  return port_.ChangeBaudRate(request.baud_rate);
}

pw::Status BtOffloadRpcService::Enable(const Empty&, Empty&) {
  PW_LOG_INFO("BtOffload RPC Enable()");
  if (!Allowed("Enable")) return pw::Status::PermissionDenied();
  port_.EnableHwInterface(true, &drop_sink_);
  return pw::OkStatus();
}

pw::Status BtOffloadRpcService::Disable(const Empty&, Empty&) {
  PW_LOG_INFO("BtOffload RPC Disable()");
  if (!Allowed("Disable")) return pw::Status::PermissionDenied();
  port_.EnableHwInterface(false, nullptr);
  return pw::OkStatus();
}

pw::Status BtOffloadRpcService::HciReset(const Empty&, Empty&) {
  PW_LOG_INFO("BtOffload RPC HciReset()");
  if (!Allowed("HciReset")) return pw::Status::PermissionDenied();
  return port_.HciReset();
}

pw::Status BtOffloadRpcService::ReadLocalVersion(
    const Empty&, vek_services_bt_offload_ReadLocalVersionResponse& response) {
  PW_LOG_INFO("BtOffload RPC ReadLocalVersion()");
  if (!Allowed("ReadLocalVersion")) return pw::Status::PermissionDenied();
  const auto event = port_.ReadLocalVersion();
  if (!event.ok()) return event.status();
  const uint8_t* bytes = event->data();
  response.hci_version = bytes[6];
  response.hci_revision = Le16(bytes + 7);
  response.lmp_version = bytes[9];
  response.manufacturer_name = Le16(bytes + 10);
  response.lmp_subversion = Le16(bytes + 12);
  return pw::OkStatus();
}

pw::Status BtOffloadRpcService::SetPowerState(
    const vek_services_bt_offload_SetPowerStateRequest& request, Empty&) {
  PW_LOG_INFO("BtOffload RPC SetPowerState(state=%d)", request.state ? 1 : 0);
  if (!Allowed("SetPowerState")) return pw::Status::PermissionDenied();
  port_.SetPowerState(request.state, true);
  return pw::OkStatus();
}

pw::Status BtOffloadRpcService::LatencyProbe(
    const vek_services_bt_offload_LatencyProbeRequest& request,
    vek_services_bt_offload_LatencyProbeResponse& response) {
  PW_LOG_INFO("BtOffload RPC LatencyProbe(packet_count=%u)",
              static_cast<unsigned>(request.packet_count));
  if (!Allowed("LatencyProbe")) return pw::Status::PermissionDenied();
  const auto result = port_.LatencyProbe(request.packet_count);
  if (!result.ok()) return result.status();
  response.avg_latency_sec = result->first;
  response.stddev_latency_sec = result->second;
  return pw::OkStatus();
}

pw::Status BtOffloadRpcService::LoopbackThroughput(
    const vek_services_bt_offload_LoopbackThroughputRequest& request,
    vek_services_bt_offload_LoopbackThroughputResponse& response) {
  PW_LOG_INFO("BtOffload RPC LoopbackThroughput(packet_count=%u, payload_size=%u)",
              static_cast<unsigned>(request.packet_count),
              static_cast<unsigned>(request.payload_size));
  if (!Allowed("LoopbackThroughput")) return pw::Status::PermissionDenied();
  const auto result = port_.LoopbackThroughput(request.packet_count, request.payload_size);
  if (!result.ok()) return result.status();
  response.tx_throughput = result->first;
  response.rx_throughput = result->second;
  return pw::OkStatus();
}

pw::Status BtOffloadRpcService::MfgValidation(
    const Empty&, vek_services_bt_offload_MfgValidationResponse& response) {
  PW_LOG_INFO("BtOffload RPC MfgValidation");
  if (!Allowed("MfgValidation")) return pw::Status::PermissionDenied();
  if (config_.mfg_validation == nullptr) {
    PW_LOG_ERROR("MfgValidation pointer not valid in config");
    return pw::Status::Internal();
  }
  const auto results = config_.mfg_validation->HandleMfgTestAll();
  if (!results.ok()) return results.status();
  response.bt_regoff = (*results)[0];
  response.uart_tx_rx = (*results)[1];
  response.uart_rts = (*results)[2];
  response.host_wake = (*results)[3];
  response.dev_wake = (*results)[4];
  response.motion_gate = (*results)[5];
  return pw::OkStatus();
}

pw::Status BtOffloadRpcService::GetSnoopLogDataNextChunk(
    const Empty&, vek_services_bt_offload_GetSnoopLogResponseData& response) {
  if (!snapshot_taken_) {
    pw::bluetooth::Snoop& snoop = port_.SnoopLog();
    if (!snoop.IsEnabled()) return pw::Status::PermissionDenied();
    snapshot_size_ = 0;
    snapshot_offset_ = 0;
    const pw::Status dumped = snoop.Dump([this](pw::ConstByteSpan bytes) {
      if (bytes.size() > snapshot_.size() - snapshot_size_) return pw::Status::ResourceExhausted();
      std::memcpy(snapshot_.data() + snapshot_size_, bytes.data(), bytes.size());
      snapshot_size_ += bytes.size();
      return pw::OkStatus();
    });
    if (!dumped.ok()) {
      snapshot_size_ = 0;
      return dumped;
    }
    snapshot_taken_ = true;
  }
  const size_t remaining = snapshot_size_ - snapshot_offset_;
  if (remaining == 0) {
    response.done = true;
    snapshot_taken_ = false;
    return pw::OkStatus();
  }
  const size_t chunk = std::min(remaining, kSnoopChunkBytes);
  std::memcpy(response.data.bytes, snapshot_.data() + snapshot_offset_, chunk);
  response.data.size = static_cast<pb_size_t>(chunk);
  snapshot_offset_ += chunk;
  response.done = false;
  return pw::OkStatus();
}

pw::Status BtOffloadRpcService::StartGattOffload(
    const vek_services_bt_offload_StartGattOffloadRequest&, Empty&) {
  PW_LOG_INFO("GATT Offload not enabled");
  return pw::Status::Unimplemented();
}

pw::Status BtOffloadRpcService::StopGattOffload(
    const vek_services_bt_offload_StopGattOffloadRequest&, Empty&) {
  PW_LOG_INFO("GATT Offload not enabled");
  return pw::Status::Unimplemented();
}

}  // namespace vek::mf_services::bt_offload
