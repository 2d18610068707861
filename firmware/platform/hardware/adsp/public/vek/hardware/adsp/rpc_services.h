#pragma once

// The DSP link's RPC services on the firmware's RPC server: the system
// channel (echo, link test, crash, statistics), the audio control channel
// (start, stop) and the location channel (manual control). Handlers run on
// the RPC server's thread and block while the channel waits for the DSP.

#include <cstdint>

#include "adsp_rpc.pb.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/nanopb/server_method.h"
#include "pw_rpc/service.h"
#include "vek/hardware/adsp/adsp.h"
#include "vek/hardware/adsp/audio_control_channel.h"
#include "vek/hardware/adsp/system_channel.h"

namespace vek::hardware::adsp {

class LocationChannel;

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

class LocationService final : public pw::rpc::Service {
 public:
  static constexpr uint32_t kServiceId = pw::rpc::internal::Hash("adsp.LocationService");

  explicit LocationService(LocationChannel& channel);

  pw::Status GetPdrMode(const adsp_Empty& request, adsp_Empty& response);
  pw::Status SetPdrMode(const adsp_Location_SetPdrModeRequest& request, adsp_Empty& response);
  pw::Status GetLastTtff(const adsp_Empty& request, adsp_Empty& response);
  pw::Status SetEventMask(const adsp_Location_SetEventMaskRequest& request, adsp_Empty& response);
  pw::Status StopLocation(const adsp_Empty& request, adsp_Empty& response);
  pw::Status StartLocation(const adsp_Location_StartLocationRequest& request, adsp_Empty& response);
  pw::Status GetPdrMagCalState(const adsp_Empty& request, adsp_Empty& response);

 private:
  LocationChannel& channel_;
};

}  // namespace vek::hardware::adsp
