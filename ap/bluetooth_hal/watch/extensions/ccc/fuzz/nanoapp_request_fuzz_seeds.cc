// Seeds of nanoapp_request_fuzz: one request of each kind the bridge acts
// on, and one it does not.
#include "dck.pb.h"
#include "fuzz_testing/seed_writer.h"

namespace {

// The serialized bytes are the whole seed, with no header, because the fuzz target uses its input
// directly as the message payload.
vek::fuzz::Seed Encode(const dck::Request& request) {
  const std::string bytes = request.SerializeAsString();
  return vek::fuzz::Seed(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  dck::Request request;
  request.mutable_start_rssi_monitor()->set_conn_handle(0x40);
  request.mutable_start_rssi_monitor()->set_poll_rate_ms(200);
  writer.Add("start_rssi", Encode(request));
  // The one request object is reused, so it is cleared to keep fields of the previous seed out of
  // the next.
  request.Clear();
  request.mutable_stop_rssi_monitor()->set_stop_all(true);
  writer.Add("stop_rssi", Encode(request));
  request.Clear();
  // The first byte in display order is the highest: this is 11:22:33:44:55:66.
  request.mutable_start_proximity_monitor()->set_address(0x112233445566);
  request.mutable_start_proximity_monitor()->set_rssi_threshold(-60);
  writer.Add("start_proximity", Encode(request));
  request.Clear();
  request.mutable_stop_proximity_monitor()->set_address(0x112233445566);
  request.set_bt_hal_triggered_by_motion_event(false);
  writer.Add("stop_proximity", Encode(request));
  request.Clear();
  // Calling the mutable accessor is enough to mark the empty sub-message as present.
  request.mutable_fetch_stats();
  writer.Add("fetch_stats", Encode(request));
  return 0;
}
