// Payloads from the phone at the offload local endpoint: any bytes are
// decoded (or refused) without touching memory outside the wrapper, and a
// refused payload leaves the latest location as it was.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pw_assert/check.h"
#include "vek/gnss/offload_local_endpoint.h"

namespace {

class CountingClient final : public vek::gnss::offload::OffloadLocalEndpoint::Client {
 public:
  void NotifyMessageReceived(uint16_t) override { ++count; }
  size_t count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vek::gnss::offload::OffloadLocalEndpoint;
  static CountingClient client;
  static OffloadLocalEndpoint endpoint(vek::gnss::offload::kLocalEndpointId,
                                       vek::gnss::offload::kLocalEndpointIdStr,
                                       vek::gnss::offload::kCompanionPackageName, "digest");
  endpoint.set_client(&client);
  const chreGnssLocationEvent before = endpoint.latest_location();
  const size_t notified = client.count;
  const pw::Status status =
      endpoint.HandlePayload(pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data), size));
  if (!status.ok()) {
    PW_CHECK(std::memcmp(&before, &endpoint.latest_location(), sizeof(before)) == 0);
    PW_CHECK(client.count == notified);
  }
  (void)endpoint.location_response();
  (void)endpoint.measurement_response();
  return 0;
}
