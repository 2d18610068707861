// Seeds of bt_offload_link_fuzz, each a series of messages (2-byte
// little-endian length, then the message) as the application processor's
// Bluetooth stack sends them:
//   bt_offload_link_fuzz_seeds <corpus-dir>
// (firmware/services/bt_offload/corpus/link).

#include <cstdint>
#include <initializer_list>

#include "fuzz_testing/seed_writer.h"

namespace {

using vek::fuzz::Seed;

// Lays the words out little-endian, the way the client reads them: command, packet id, then
// arguments. Four words and a 4-byte tail give 20 bytes.
Seed Message(std::initializer_list<uint32_t> words, std::initializer_list<uint8_t> tail = {}) {
  Seed out;
  for (uint32_t word : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The prefix holds the low 16 bits of the size, so a message must stay below 65536 bytes.
Seed Series(std::initializer_list<Seed> messages) {
  Seed out;
  for (const Seed& message : messages) {
    out.push_back(static_cast<uint8_t>(message.size()));
    out.push_back(static_cast<uint8_t>(message.size() >> 8));
    out.insert(out.end(), message.begin(), message.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  const Seed prepare = Message({0, 1, 1});
  const Seed power = Message({1, 2, 1, 1});
  // SendHci with the command flag set and a 4-byte payload: HCI Reset, opcode 0x0C03.
  const Seed reset = Message({4, 3, 1, 4}, {0x01, 0x03, 0x0C, 0x00});
  writer.Add("bring_up",
             Series({prepare, power, Message({2, 3, 3000000, 1}), Message({3, 4, 1, 100}), reset}));
  writer.Add("hci_reset", Series({prepare, reset}));
  // The flag is 0 because this is data; the 9 payload bytes are the type, a 4-byte ACL header and
  // 4 data bytes.
  writer.Add("acl",
             Series({prepare, Message({4, 5, 0, 9}, {0x02, 0x01, 0x20, 0x04, 0x00, 1, 2, 3, 4})}));
  // The dump request, command 10, needs no argument after its packet id.
  writer.Add("sniff_snoop_dump",
             Series({Message({9, 6, 1}), Message({11, 7, 1}), Message({10, 8})}));
  writer.Add("power_off", Series({Message({0, 9, 0}), Message({1, 10, 0, 1})}));
  return writer.Finish();
}
