#pragma once

// The MCU's end of GNSS offload ("/mcu/location_service", 131): decodes
// every payload the phone sends as a MessageWrapper, keeps the latest
// location, the latest C/N0 value and the latest response of each stream,
// and tells its client which message type to post.
//
// OnDataReceived runs on the wear-comms service's thread, which is also the
// thread that reads the latest location and C/N0; the two response records
// are guarded by their own mutexes, which the accessors take.

#include <cstdint>
#include <string_view>

#include "chre/gnss.h"
#include "pw_bytes/span.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "vek/mf_services/wear_comms_offload/endpoint.h"
#include "vek/mf_services/wear_comms_offload/messages.h"

namespace vek::gnss::offload {

inline constexpr uint32_t kLocalEndpointId = 131;
inline constexpr std::string_view kLocalEndpointIdStr = "/mcu/location_service";
inline constexpr uint32_t kRemoteEndpointId = 132;
inline constexpr std::string_view kRemoteEndpointLocationIdStr = "/android/location_service";
inline constexpr std::string_view kCompanionPackageName = "com.norvale.android.xms";
// Encoded outgoing wrappers fit this.
inline constexpr size_t kMaxOutgoingBytes = 128;

// Values of the protocol's enumerations.
enum class RequestType : uint8_t { kUnspecified = 0, kStart = 1, kStop = 2 };
enum class GnssDataType : uint8_t { kUnspecified = 0, kLocation = 1, kMeasurements = 2, kCn0 = 3 };
// `unknown` names a value outside the enumeration.
const char* RequestTypeString(uint32_t type, const char* unknown = "UNKNOWN");
const char* GnssDataTypeString(uint32_t type);

struct Response {
  uint32_t request_type = 0;
  uint32_t data_type = 0;
  uint64_t request_id = 0;
  uint8_t status = 0;
};

class OffloadLocalEndpoint final : public mf_services::wear_comms_offload::LocalEndpoint {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    virtual void NotifyMessageReceived(uint16_t type) = 0;
  };

  OffloadLocalEndpoint(uint32_t id_number, std::string_view id, std::string_view package_name,
                       std::string_view package_digest)
      : LocalEndpoint(id_number, id, package_name, package_digest) {}

  void set_client(Client* client) { client_ = client; }

  pw::Status OnDataReceived(
      mf_services::wear_comms_offload::UniquePtr<mf_services::wear_comms_offload::RxMessage>
          message) override;
  // The decoding step on its own (also for the fuzz target): UNKNOWN for a
  // payload that is not a MessageWrapper or an unknown member.
  pw::Status HandlePayload(pw::ConstByteSpan payload);

  Response location_response();
  Response measurement_response();
  const chreGnssLocationEvent& latest_location() const { return latest_location_; }
  int64_t latest_cn0_time_ns() const { return latest_cn0_time_ns_; }
  float latest_cn0_dbhz() const { return latest_cn0_dbhz_; }

 private:
  void Notify(uint16_t type) {
    if (client_ != nullptr) client_->NotifyMessageReceived(type);
  }

  pw::sync::Mutex location_response_mutex_;
  pw::sync::Mutex measurement_response_mutex_;
  chreGnssLocationEvent latest_location_{};
  int64_t latest_cn0_time_ns_ = 0;
  float latest_cn0_dbhz_ = 0.0f;
  Response location_response_;
  Response measurement_response_;
  Client* client_ = nullptr;
};

}  // namespace vek::gnss::offload
