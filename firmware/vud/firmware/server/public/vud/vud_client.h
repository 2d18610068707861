#pragma once

// What the firmware's own clients send: looking up a server by its
// identifier and the request builders of the sampling and sensor requests.

#include <cstddef>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_req.h"
#include "vud/vud_server.h"
#include "vud/vud_transport.h"

namespace vud {

inline constexpr uint64_t kVudGetServerTimeoutNs = 5000000000ull;

// Asks the server manager of `client`'s peer for the handle of the server
// with identifier `uuid`; waits at most five seconds.
VudErr VudClientGetServer(VudTransportClient* client, const VudUuid* uuid, uint32_t* handle);

class VudStartSamplingReq : public VudReq {
 public:
  void Finish() override;

  int32_t reporting_mode = 0;
  int64_t period_ns = 0;
  int64_t max_latency_ns = 0;
  bool enable_src = false;
  bool passive = false;
  bool non_wake_up = false;
  uint32_t channel_handle = 0;
  int32_t direct_token = 0;
  int32_t direct_sensor_type = 0;
  int32_t transform_level = 3;
  uint64_t client_id = 0;
  bool android_time = false;
  bool low_power_memory = false;
  bool include_runtime_bias = false;
  bool unrestricted_period = false;
  int32_t report_format = 1;
  uint32_t sampling_id = 0;
};

class VudStopSamplingReq : public VudReq {
 public:
  void Finish() override;

  uint32_t sampling_id = 0;
};

class VudSetPpgLedChannelsReq : public VudReq {
 public:
  ~VudSetPpgLedChannelsReq() override;
  // Builds the table only when every reserved channel was added (or no list
  // was reserved: the request then carries no list); otherwise nothing is
  // built and the request must not be sent.
  void Finish() override;

  // Reserves `n` channel entries.
  VudErr BuildChannelList(uint32_t n);
  VudErr AddChannel(uint32_t led_type, uint32_t channel_category_mask);

  uint32_t client_id = 0;

 private:
  VudFbb<VudMsgSetPpgLedChannelsReqBuilder> payload_;
  flatbuffers::Offset<VudPpgLedChannel>* channels_ = nullptr;
  uint32_t reserved_ = 0;
  uint32_t added_ = 0;
};

class VudSetGsrEnforceReq : public VudReq {
 public:
  void Finish() override;

  uint32_t client_id = 0;
  bool enforce = false;
};

// Sends a stop-sampling request whose response nobody waits for.
VudErr StopSensorSamplingAsyncIgnoreResponse(VudTransportClient* client, uint32_t server_handle,
                                             uint32_t sampling_id);

}  // namespace vud
