#pragma once

// The Bluetooth offload's RPC service: the snoop log in chunks for the
// application processor's Bluetooth stack and, where the build allows
// diagnostics, the controller tests and controls (enable, disable, power,
// baud rate, reset, version, latency, loop-back, manufacturing validation).
// Without diagnostics those answer PERMISSION_DENIED: they would let any
// RPC client drive the controller behind the offload's back.

#include <cstddef>
#include <cstdint>

#include "bt_offload_rpc.pb.h"
#include "pw_bytes/span.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"
#include "pw_status/status.h"
#include "vek/mf_services/bt_offload/bt_offload_service.h"
#include "vek/mf_services/bt_offload/offload_port.h"
#include "vek/shared/data_link/links.h"

namespace vek::mf_services::bt_offload {

class BtOffloadRpcService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId =
      pw::rpc::internal::Hash("vek.services.bt_offload.BtOffloadRpcService");
  static constexpr size_t kSnoopChunkBytes = shared::data_link::kSnoopLogChunkBytes;
  static constexpr size_t kSnoopSnapshotBytes = 4096;

  struct Config {
    MfgValidation* mfg_validation = nullptr;
  };

  // `snapshot` (kSnoopSnapshotBytes) holds one snoop-log dump while it is
  // read; `diagnostics` offers the controller tests and controls.
  BtOffloadRpcService(OffloadPort& port, pw::ByteSpan snapshot, bool diagnostics,
                      const Config& config);

  using Empty = vek_services_bt_offload_Empty;
  pw::Status ChangeBaudRate(const vek_services_bt_offload_ChangeBaudRateRequest& request,
                            Empty& response);
  pw::Status Enable(const Empty& request, Empty& response);
  pw::Status Disable(const Empty& request, Empty& response);
  pw::Status HciReset(const Empty& request, Empty& response);
  pw::Status ReadLocalVersion(const Empty& request,
                              vek_services_bt_offload_ReadLocalVersionResponse& response);
  pw::Status SetPowerState(const vek_services_bt_offload_SetPowerStateRequest& request,
                           Empty& response);
  pw::Status LatencyProbe(const vek_services_bt_offload_LatencyProbeRequest& request,
                          vek_services_bt_offload_LatencyProbeResponse& response);
  pw::Status LoopbackThroughput(const vek_services_bt_offload_LoopbackThroughputRequest& request,
                                vek_services_bt_offload_LoopbackThroughputResponse& response);
  pw::Status MfgValidation(const Empty& request,
                           vek_services_bt_offload_MfgValidationResponse& response);
  pw::Status GetSnoopLogDataNextChunk(const Empty& request,
                                      vek_services_bt_offload_GetSnoopLogResponseData& response);
  pw::Status StartGattOffload(const vek_services_bt_offload_StartGattOffloadRequest& request,
                              Empty& response);
  pw::Status StopGattOffload(const vek_services_bt_offload_StopGattOffloadRequest& request,
                             Empty& response);

 private:
  // Takes and drops every controller packet (the link's sink is replaced).
  class DropSink final : public PacketSink {
   public:
    pw::Status SendPacketToAP(uint8_t, pw::ConstByteSpan) override { return pw::OkStatus(); }
  };

  bool Allowed(const char* method) const;

  OffloadPort& port_;
  pw::ByteSpan snapshot_;
  const bool diagnostics_;
  Config config_;
  DropSink drop_sink_;
  bool snapshot_taken_ = false;
  size_t snapshot_size_ = 0;
  size_t snapshot_offset_ = 0;
};

}  // namespace vek::mf_services::bt_offload
