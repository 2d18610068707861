// Feeds the UI data service arbitrary samples through OnSensorSample: each
// sample is one byte that picks the variant's alternative (its top bit also
// sends a tilt output) and up to 32 bytes of its record. The snapshot, every
// property and the health payload then read what was stored.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "display_offload/render_session_manager/render_session.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/mf_services/uidata/data_bindings.h"
#include "vek/mf_services/uidata/ui_data_service.h"

namespace {

using vek::mf_services::uidata::BindingResolver;
using vek::mf_services::uidata::SensorSample;
using vek::mf_services::uidata::UiDataMessageType;
using vek::mf_services::uidata::UiDataService;
namespace msgframework = vek::msgframework;
using vek::mf_services::ServiceId;

// Hands what the service posts to itself straight back to it.
class LoopbackRouter final : public msgframework::VirtualRouter {
 public:
  explicit LoopbackRouter(UiDataService& service) : service_(service) {}
  pw::Status DoPost(ServiceId, ServiceId, msgframework::Message* message) override {
    service_.Dispatch(message);
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "UiData"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }

 private:
  UiDataService& service_;
  pw::sync::InterruptSpinLock lock_;
};

std::optional<int64_t> g_now;
std::optional<int64_t> FuzzClock() { return g_now; }

template <size_t I>
SensorSample Make(const uint8_t* data, size_t size) {
  using T = std::variant_alternative_t<I, SensorSample>;
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memset(&value, 0, sizeof value);
  std::memcpy(&value, data, size < sizeof value ? size : sizeof value);
  if constexpr (std::is_same_v<T, vek::mf_services::uidata::RttVisualIndicatorSample>) {
    // A bool holds 0 or 1 only; the byte's other values cannot be sent.
    uint8_t byte;
    std::memcpy(&byte, &value.data.indicator, 1);
    value.data.indicator = byte != 0;
  }
  return SensorSample(std::in_place_index<I>, value);
}

template <size_t... I>
SensorSample MakeAt(size_t index, const uint8_t* data, size_t size, std::index_sequence<I...>) {
  using Maker = SensorSample (*)(const uint8_t*, size_t);
  static constexpr Maker kMakers[] = {&Make<I>...};
  return kMakers[index](data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kAlternatives = std::variant_size_v<SensorSample>;
  constexpr size_t kRecordBytes = 32;
  g_now = 1'000'000'000;
  UiDataService service(&FuzzClock);
  LoopbackRouter router(service);
  service.SetRouter(&router);
  msgframework::Message midnight(
      vek::msgframework::messages::AsType(UiDataMessageType::kSetMsSinceMidnight), 12345);
  service.Dispatch(&midnight);
  while (size > 0) {
    const size_t index = data[0] % kAlternatives;
    // A variant index beyond the last alternative is a caller's fault the
    // service cannot receive: the index is reduced into range.
    const size_t take = size - 1 < kRecordBytes ? size - 1 : kRecordBytes;
    service.OnSensorSample(
        MakeAt(index, data + 1, take, std::make_index_sequence<kAlternatives>()));
    if (data[0] & 0x80) {
      msgframework::Message tilt(
          vek::msgframework::messages::AsType(UiDataMessageType::kOnTiltToBright), data[0] & 3);
      service.Dispatch(&tilt);
    }
    data += 1 + take;
    size -= 1 + take;
    *g_now += 7'000'000;
  }
  const auto snapshot = service.Snapshot();
  BindingResolver resolver(snapshot);
  for (uint16_t key = 0; key <= BindingResolver::kPropertyCount; ++key) {
    lumet::Property property;
    resolver.getProperty(key, &property);
  }
  const auto payload = service.HealthData();
  (void)payload;
  return 0;
}
