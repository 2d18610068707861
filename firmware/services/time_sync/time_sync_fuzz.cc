// Time-sync requests from the application processor, as the "timesync"
// channel delivers them: each input is a run of messages, a length byte
// then the bytes. A request of the right size and version is answered with
// one 17-byte reply that repeats its bytes; anything else gets no answer.
// Seeds: time_sync_fuzz_seeds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "am_sim/sim.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "link_doubles.h"
#include "vek/mf_services/time_sync/time_sync_service.h"

using namespace vek::mf_services::time_sync;
using vek::hardware::ambiq::apollo5::ClockSource;
using vek::hardware::ambiq::apollo5::SteadyClockInternal;
using vek::shared::data_link::testing::Bytes;
using vek::shared::data_link::testing::FakeTransport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool clock_ready = [] {
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    return true;
  }();
  (void)clock_ready;
  FakeTransport transport;
  TimeSyncService service;
  service.set_transport(&transport);
  service.Setup();
  size_t pos = 0;
  while (pos < size) {
    const size_t length = data[pos++];
    const size_t n = length < size - pos ? length : size - pos;
    const Bytes request(reinterpret_cast<const std::byte*>(data + pos),
                        reinterpret_cast<const std::byte*>(data + pos + n));
    pos += n;
    transport.Deliver(TimeSyncService::kMessageService, TimeSyncService::kChannel, request);
    const bool valid = n == TimeSyncService::kRequestSize &&
                       static_cast<uint8_t>(request[0]) == TimeSyncService::kVersion;
    std::optional<Bytes> reply = transport.Take(TimeSyncService::kChannel);
    if (reply.has_value() != valid) __builtin_trap();
    if (!valid) continue;
    if (reply->size() != TimeSyncService::kReplySize ||
        std::memcmp(reply->data() + 1, request.data() + 1, 8) != 0) {
      __builtin_trap();
    }
    if (transport.Take(TimeSyncService::kChannel).has_value()) __builtin_trap();
  }
  return 0;
}
