// Seeds of chre_bt_l2cap_fuzz, sent by the controller simulator's L2CAP
// peer: SDUs in K-frames (whole and in ACL fragments), credit packets and a
// Disconnection Request on the socket's channel, and a channel the host
// kept.
//
//   chre_bt_l2cap_fuzz_seeds <bt folder>/fuzz/corpus/l2cap

#include <cstdint>
#include <vector>

#include "bt_controller/controller.h"
#include "fuzz_testing/seed_writer.h"

namespace {

using vek::fuzz::Seed;

// The ACL packets the peer sends while `scenario` runs, as records.
template <typename Scenario>
Seed Records(Scenario scenario) {
  Seed out;
  bt_sim::Controller controller([&](const bt_sim::Bytes& bytes) {
    if (bytes.size() < 2 || bytes[0] != 0x02 || bytes.size() - 1 > 0xFF) return;
    out.push_back(static_cast<uint8_t>(bytes.size() - 1));
    out.insert(out.end(), bytes.begin() + 1, bytes.end());
  });
  controller.SetPowered(true);
  controller.OpenL2capPeer(0x41, 0x80, 0x40, 64, 10);
  scenario(controller);
  return out;
}

Seed Sdu(size_t size) {
  Seed sdu(size);
  for (size_t i = 0; i < size; ++i) sdu[i] = static_cast<uint8_t>(i);
  return sdu;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("one_frame", Records([](bt_sim::Controller& c) { c.L2capPeerSend(0x80, Sdu(20)); }));
  writer.Add("three_frames",
             Records([](bt_sim::Controller& c) { c.L2capPeerSend(0x80, Sdu(150)); }));
  writer.Add("fragments",
             Records([](bt_sim::Controller& c) { c.L2capPeerSend(0x80, Sdu(150), 17); }));
  writer.Add("credits_and_close", Records([](bt_sim::Controller& c) {
               c.L2capPeerGrant(0x80, 4);
               c.L2capPeerClose(0x80);
             }));
  writer.Add("host_channel", Records([](bt_sim::Controller& c) {
               c.OpenL2capPeer(0x41, 0x90, 0x50, 64, 4);
               c.L2capPeerSend(0x90, Sdu(90), 30);
               c.L2capPeerSend(0x80, Sdu(10));
             }));
  return writer.Finish();
}
