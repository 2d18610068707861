#include "fitness_testing/health_service.h"

#include <cstring>
#include <utility>

#include "gtest/gtest.h"
#include "hmo/host_messenger.h"
#include "host_messages.h"

namespace fitness::testing {

HealthService::HealthService(nanoapp_test::Harness& harness, uint64_t app_id)
    : harness_(harness),
      app_id_(app_id),
      offload_("offload", hmo::kOffloadDataProviderAppId, sizeof(hmo::OffloadUpdate)) {
  hmo::SetHostTimeTransformerOverride(&clock_);
  hmo::GetHostMessenger().SetHostEndpoint(0);
  EXPECT_NE(harness_.Start(offload_), 0);
}

HealthService::~HealthService() {
  hmo::GetHostMessenger().SetHostEndpoint(0);
  hmo::SetHostTimeTransformerOverride(nullptr);
}

void HealthService::SetHostId() {
  harness_.SendFromHost(app_id_, static_cast<uint32_t>(hmo::HostMessageType::kSetHostId),
                        hmo::kHealthServiceHostEndpoint, {});
}

void HealthService::StartTracking(CanonicalType type, std::vector<int> derivations,
                                  uint8_t exercise, bool flag) {
  SetTracking(hmo::msg::TRACKING_COMMAND_START, type, std::move(derivations), exercise, flag);
}

void HealthService::StopTracking(CanonicalType type, std::vector<int> derivations,
                                 uint8_t exercise) {
  SetTracking(hmo::msg::TRACKING_COMMAND_STOP, type, std::move(derivations), exercise, false);
}

void HealthService::SetTracking(hmo::msg::TrackingCommand command, CanonicalType type,
                                std::vector<int> derivations, uint8_t exercise, bool flag) {
  hmo::msg::SetTracking m;
  m.set_canonical_type(static_cast<hmo::msg::CanonicalType>(type));
  m.set_command(command);
  for (int d : derivations) m.add_derivations(static_cast<hmo::msg::DataTypeDerivation>(d));
  hmo::msg::TrackingConfig& config = *m.mutable_tracking_config();
  config.set_exercise_type(static_cast<hmo::msg::ExerciseType>(exercise));
  config.set_flag(flag);
  config.set_batching_period_s(0);
  Send(static_cast<uint32_t>(hmo::HostMessageType::kSetTracking), m);
}

void HealthService::Send(uint32_t type, const google::protobuf::MessageLite& message) {
  const std::string bytes = message.SerializeAsString();
  harness_.SendFromHost(app_id_, type, hmo::kHealthServiceHostEndpoint,
                        {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::vector<std::string> HealthService::Messages(uint32_t tag) const {
  return hmo_test::JoinedHostMessages(harness_, tag);
}

std::vector<CanonicalType> HealthService::Capabilities() const {
  std::vector<CanonicalType> types;
  for (const std::string& bytes : Messages(1)) {
    hmo::msg::CanonicalTypeCapabilities c;
    EXPECT_TRUE(c.ParseFromString(bytes));
    types.push_back(static_cast<CanonicalType>(c.canonical_type()));
  }
  return types;
}

std::vector<hmo::msg::FlatDataUpdate> HealthService::Updates(CanonicalType type) const {
  std::vector<hmo::msg::FlatDataUpdate> updates;
  for (const std::string& bytes : Messages(7)) {
    hmo::msg::FlatDataUpdates message;
    EXPECT_TRUE(message.ParseFromString(bytes));
    if (message.canonical_type() != static_cast<int>(type)) continue;
    for (const auto& u : message.data_updates()) updates.push_back(u);
  }
  return updates;
}

std::vector<hmo::OffloadUpdate> HealthService::Offloaded(CanonicalType type) const {
  std::vector<hmo::OffloadUpdate> updates;
  for (const auto& e : offload_.events) {
    if (e.event_type != hmo::kOffloadUpdateEventType) continue;
    hmo::OffloadUpdate u;
    std::memcpy(static_cast<void*>(&u), e.data.data(), sizeof(u));
    if (u.canonical_type == ToHmo(type)) updates.push_back(u);
  }
  return updates;
}

}  // namespace fitness::testing
