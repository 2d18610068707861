// Seeds of time_sync_fuzz: runs of requests on the "timesync" channel, each
// a length byte and the request (the version, then 8 bytes of the
// requester's that the reply repeats).
//   time_sync_fuzz_seeds <corpus-dir>
#include <cstdint>
#include <initializer_list>

#include "fuzz_testing/seed_writer.h"
#include "vek/mf_services/time_sync/time_sync_service.h"

namespace {

using vek::mf_services::time_sync::TimeSyncService;

class Requests {
 public:
  Requests& Request(uint64_t cookie, uint8_t version = TimeSyncService::kVersion) {
    seed_.push_back(static_cast<uint8_t>(TimeSyncService::kRequestSize));
    seed_.push_back(version);
    for (int i = 0; i < 8; ++i) seed_.push_back(static_cast<uint8_t>(cookie >> (8 * i)));
    return *this;
  }
  Requests& Raw(std::initializer_list<uint8_t> bytes) {
    seed_.push_back(static_cast<uint8_t>(bytes.size()));
    seed_.insert(seed_.end(), bytes);
    return *this;
  }
  const vek::fuzz::Seed& seed() const { return seed_; }

 private:
  vek::fuzz::Seed seed_;
};

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("one_request", Requests().Request(0x1122334455667788).seed());
  writer.Add("requests", Requests().Request(1).Request(2).Request(~uint64_t{0}).seed());
  writer.Add("refused_between",
             Requests().Request(7).Raw({1, 2, 3}).Request(8, 2).Raw({}).Request(9).seed());
  return writer.Finish();
}
