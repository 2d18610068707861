#pragma once

// The application processor's health service as the fitness nanoapp tests
// see it: it names itself the metrics' host endpoint, sends tracking
// commands and configurations to one nanoapp, and reads back what the
// health metrics library sent the host and posted to the offload data
// provider (a recording nanoapp it starts). Host time is CHRE time while
// it lives.

#include <cstdint>
#include <string>
#include <vector>

#include "fitness_common/metrics.h"
#include "hmo/offload_update.h"
#include "hmo/timer.h"
#include "hmo_msg.pb.h"
#include "nanoapp_test/harness.h"

namespace fitness::testing {

class HealthService {
 public:
  HealthService(nanoapp_test::Harness& harness, uint64_t app_id);
  ~HealthService();
  HealthService(const HealthService&) = delete;
  HealthService& operator=(const HealthService&) = delete;

  void SetHostId();
  // A streaming start of `type` for `exercise`; `flag` is the tracking
  // configuration's location flag.
  void StartTracking(CanonicalType type, std::vector<int> derivations, uint8_t exercise,
                     bool flag = false);
  void StopTracking(CanonicalType type, std::vector<int> derivations, uint8_t exercise);
  // The message as it stands, of host message type `type`.
  void Send(uint32_t type, const google::protobuf::MessageLite& message);

  // Whole messages of one tag, in order.
  std::vector<std::string> Messages(uint32_t tag) const;
  // The canonical types that reported capabilities.
  std::vector<CanonicalType> Capabilities() const;
  // Every data update of one metric, in order.
  std::vector<hmo::msg::FlatDataUpdate> Updates(CanonicalType type) const;
  // Every record of one metric the offload data provider received.
  std::vector<hmo::OffloadUpdate> Offloaded(CanonicalType type) const;

 private:
  void SetTracking(hmo::msg::TrackingCommand command, CanonicalType type,
                   std::vector<int> derivations, uint8_t exercise, bool flag);

  struct SameClock : hmo::HostTimeTransformer {
    uint64_t TransformToHostTimeNs(uint64_t chre_time_ns) override { return chre_time_ns; }
  };

  nanoapp_test::Harness& harness_;
  uint64_t app_id_;
  SameClock clock_;
  nanoapp_test::RecordingNanoapp offload_;
};

}  // namespace fitness::testing
