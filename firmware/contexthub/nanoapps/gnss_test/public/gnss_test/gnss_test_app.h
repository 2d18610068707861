#pragma once

// A built-in test nanoapp with which a host tool exercises GNSS: host
// message types 1/2 start/stop a 1 s location session, 4/5 a 1 s
// measurement session (the body is ignored; other types are ignored). A
// start request names the endpoint that every report goes to (the
// unspecified endpoint answers on broadcast). Each location fix goes to
// the host as a LatLngExtraElement (type 3), each measurement report as a
// GnssDataEvent (type 6); see gnss_report.h. An event whose report cannot
// be allocated or encoded is dropped with a log line.
//
// With `location_at_start` it also starts the location session when it
// starts (the image does, so that the simulated watch's end-to-end tests
// follow a fix from the receiver to a nanoapp by its log lines); its fixes
// are only logged until a host tool sends a start request.

#include "chre/target_platform/static_nanoapp.h"
#include "vek/shared/nanoapp_ids.h"

struct chreGnssDataEvent;
struct chreGnssLocationEvent;
struct chreMessageFromHostData;

namespace chre {

class GnssTestApp final : public vek::chre::StaticNanoapp {
 public:
  static constexpr uint64_t kAppId = vek::nanoapp_ids::kGnssTest;
  static constexpr uint32_t kVersion = 1;
  static constexpr uint32_t kIntervalMs = 1000;

  enum HostRequest : uint32_t {
    kStartLocation = 1,
    kStopLocation = 2,
    kStartMeasurement = 4,
    kStopMeasurement = 5,
  };

  explicit GnssTestApp(bool location_at_start = false);

  bool DoStart() override;
  void DoHandleEvent(uint32_t senderInstanceId, uint16_t eventType, const void* eventData) override;

  uint16_t host_endpoint() const { return host_endpoint_; }

 private:
  void HandleHostMessage(const chreMessageFromHostData& message);
  void HandleLocation(const chreGnssLocationEvent& fix);
  void HandleData(const chreGnssDataEvent& report);

  bool location_at_start_;
  bool requested_ = false;  // a start request chose the endpoint
  uint16_t host_endpoint_ = 0;
};

}  // namespace chre
