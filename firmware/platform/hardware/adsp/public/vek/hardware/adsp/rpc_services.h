#pragma once

// The DSP link's RPC services on the firmware's RPC server: the system
// channel (echo, link test, crash, statistics) and the audio control channel
// (start, stop); the location channel's is the context hub port's
// (`vek/hardware/adsp/location_rpc_service.h`). Handlers run on the RPC
// server's thread and block while the channel waits for the DSP.

#include <cstdint>

#include "adsp_rpc.pb.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"
#include "vek/hardware/adsp/adsp.h"
#include "vek/hardware/adsp/audio_control_channel.h"
#include "vek/hardware/adsp/system_channel.h"

namespace vek::hardware::adsp {

class SystemService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId = pw::rpc::internal::Hash("adsp.SystemService");

  SystemService(SystemChannel& channel, Adsp& adsp);

  pw::Status Echo(const adsp_System_EchoRequest& request, adsp_Empty& response);
  pw::Status LinkTest(const adsp_System_LinkTestRequest& request,
                      adsp_System_LinkTestResponse& response);
  pw::Status AdspCrash(const adsp_Empty& request, adsp_Empty& response);
  pw::Status AdspStats(const adsp_Empty& request, adsp_Empty& response);
  pw::Status LinkStats(const adsp_Empty& request, adsp_Empty& response);

 private:
  SystemChannel& channel_;
  Adsp& adsp_;
};

class AudioService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId = pw::rpc::internal::Hash("adsp.AudioService");

  explicit AudioService(AdspAudioController& controller);

  pw::Status StartAudio(const adsp_Empty& request, adsp_Empty& response);
  pw::Status StopAudio(const adsp_Empty& request, adsp_Empty& response);

 private:
  AdspAudioController& controller_;
};

}  // namespace vek::hardware::adsp
