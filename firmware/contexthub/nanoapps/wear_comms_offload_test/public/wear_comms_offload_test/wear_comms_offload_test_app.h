#pragma once

// The wear-comms offload test nanoapp ("WearCommsOffloadTestApp"): echoes
// the phone's requests to its local endpoint "/mcu/echo_service" back as
// responses, and on a command from the host's command-line utility (host
// message type 0x9027, a utility request whose field 21 configures a send
// session) sends a stream of test packets to the phone's
// "/android/echo_service" as messages or requests, one per timer period,
// and reports the packets lost. Packet n is n mod 256 in every byte.
//
// Everything runs on the CHRE event loop: the wear-comms service's
// callbacks arrive as events through the endpoint adapters.

#include <cstdint>

#include "chre/target_platform/static_nanoapp.h"
#include "vek/mf_services/wear_comms_offload/api.h"
#include "vek/mf_services/wear_comms_offload/chre_endpoints.h"
#include "vek/shared/nanoapp_ids.h"

struct chreMessageFromHostData;

namespace chre::wcomms_offload::test {

inline constexpr uint64_t kAppId = vek::nanoapp_ids::kWearCommsOffloadTest;
inline constexpr uint32_t kCliHostMessageType = 0x9027;
inline constexpr uint32_t kLocalIdNumber = 7;
inline constexpr uint32_t kRemoteIdNumber = 8;
inline constexpr const char* kLocalId = "/mcu/echo_service";
inline constexpr const char* kRemoteId = "/android/echo_service";
inline constexpr const char* kPackageName = "com.norvale.android.xms";
// The digest of the phone package's signing certificate; a setting of the
// build.
#ifndef VEK_WEAR_COMMS_TEST_PACKAGE_DIGEST
#define VEK_WEAR_COMMS_TEST_PACKAGE_DIGEST "0000000000000000000000000000000000000000"
#endif
inline constexpr const char* kPackageDigest = VEK_WEAR_COMMS_TEST_PACKAGE_DIGEST;
inline constexpr uint32_t kMaxPacketSize = 994;

enum class SendMode : uint8_t { kNone = 0, kRequests = 1, kMessages = 2 };

class WearCommsOffloadTestApp final
    : public vek::mf_services::wear_comms_offload::ChreRemoteEndpointListener {
 public:
  explicit WearCommsOffloadTestApp(
      vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& api);

  // The start routine's work; the nanoapp stays loaded whatever it gives.
  bool Initialize();
  void HandleEvent(uint32_t sender_instance_id, uint16_t event_type, const void* event_data);

  SendMode mode() const { return mode_; }
  uint32_t packets_sent() const { return packets_sent_; }
  uint32_t packets_lost() const { return packets_lost_; }
  uint32_t responses() const { return responses_; }
  vek::mf_services::wear_comms_offload::ChreLocalEndpoint& local_endpoint() {
    return local_endpoint_;
  }

 private:
  void HandleHostRequest(const chreMessageFromHostData& message);
  void StartSession(SendMode mode, uint32_t count, uint32_t size, uint32_t interval_ms);
  void SendTestPacket();
  void HandleReceived(vek::mf_services::wear_comms_offload::RxMessage& message);
  void StartTimer();
  void CancelTimer();
  void FinishTestSession(bool success);

  vek::mf_services::wear_comms_offload::ChreLocalEndpoint local_endpoint_;
  uint32_t timer_id_;
  uint32_t responses_ = 0;
  uint32_t packets_sent_ = 0;
  uint32_t packets_lost_ = 0;
  uint64_t session_start_ns_ = 0;
  vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& api_;
  // The current send configuration.
  SendMode mode_ = SendMode::kNone;
  uint32_t packet_count_ = 0;
  uint32_t packet_size_ = 0;
  uint32_t interval_ms_ = 0;
};

// The built-in nanoapp over the service that `api` returns at its start.
class WearCommsOffloadTestNanoapp final : public vek::chre::StaticNanoapp {
 public:
  using ApiGetter = vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& (*)();
  explicit WearCommsOffloadTestNanoapp(ApiGetter api);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The running app (null before the first start).
  static WearCommsOffloadTestApp* app();

 private:
  ApiGetter api_;
};

}  // namespace chre::wcomms_offload::test

namespace chre {

// The built-in nanoapp as the image lists it (defined by the board, which
// owns the service).
UniquePtr<Nanoapp> initializeStaticNanoappWearCommsOffloadTestApp();

}  // namespace chre
