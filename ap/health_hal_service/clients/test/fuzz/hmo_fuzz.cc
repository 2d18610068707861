// Daemon messages into the connections manager and two health-metrics-offload
// clients (heart rate and distance) of one nanoapp. The input is a series of
// records, each a little-endian 16-bit length and that many bytes of one
// host-protocol message from the daemon. Nothing is connected, so every
// answer the clients try to send is refused.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "health_service/hmo_client.h"
#include "hmo_fuzz_target.h"
#include "pathroot/pathroot.h"
#include "virtual_timers.h"

namespace impl = ::vendor::norvale_hathwick::healthservices::implementation;

namespace {

class NullCallback : public impl::SensorClientCallback {
 public:
  void OnSensorEvent(impl::SensorEventType, const std::vector<impl::SensorEvent>&) override {}
  void OnFlushCompleted(const std::vector<impl::SensorDataType>&) override {}
  void OnAvailabilityUpdate(const std::vector<impl::Availability>&) override {}
  void OnLargeDataUpdate(
      std::vector<::aidl::vendor::norvale_hathwick::healthservices::LargeDataUpdate>&&) override {}
};

struct Road {
  Road() {
    builder =
        std::make_unique<impl::CapabilityBuilder>(timers, impl::CapabilityFlagsForDeviceType(2));
    manager = impl::NanoappConnectionsManager::MakeInstance(*builder);
    for (auto [type, name] : {std::pair{hmo::msg::CANONICAL_TYPE_HEART_RATE, "HEART_RATE"},
                              std::pair{hmo::msg::CANONICAL_TYPE_DISTANCE, "DISTANCE"}}) {
      std::vector<hmo::msg::DataTypeDerivation> derivations;
      for (int32_t d : impl::GetDerivationsForCanonicalType(type)) {
        derivations.push_back(static_cast<hmo::msg::DataTypeDerivation>(d));
      }
      clients.push_back(std::make_unique<impl::HmoClient>(name, type, derivations, &callback,
                                                          vek::health_fuzz::kFuzzAppId, lock));
      manager->Register(clients.back().get());
    }
  }
  impl::VirtualTimers timers;
  std::unique_ptr<impl::CapabilityBuilder> builder;
  std::shared_ptr<impl::NanoappConnectionsManager> manager;
  impl::GlobalLock lock;
  NullCallback callback;
  std::vector<std::unique_ptr<impl::HmoClient>> clients;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The clients live for the whole run; their folder is removed at its end.
  static vek::pathroot::TempRoot root("health_hmo_fuzz_");
  static Road* road = new Road();
  size_t at = 0;
  while (at + 2 <= size) {
    size_t length = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
    at += 2;
    if (length > size - at) length = size - at;
    road->manager->onMessageReceived(data + at, length);
    at += length;
  }
  // Each input starts from empty buffers.
  for (auto& client : road->clients) client->OnNanoappDisconnected();
  return 0;
}
