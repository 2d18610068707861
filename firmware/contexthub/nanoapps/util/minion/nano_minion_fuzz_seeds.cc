// Seeds of nano_minion_fragment_fuzz (its input format is in its header):
// messages fragmented by NanoMinion's own sender, as the host would send
// them back, plus a few broken sequences.
//   nano_minion_fragment_fuzz_seeds firmware/contexthub/nanoapps/util/minion/fuzz_corpus
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "minion/nano_minion.h"
#include "nanoapp_test/harness.h"

namespace {

// The fragments NanoMinion sends for one message.
std::vector<std::vector<uint8_t>> Fragments(nanoapp_test::Harness& harness, uint16_t app,
                                            uint16_t type, uint8_t version, size_t size) {
  // Drops the output of earlier calls, so that the result holds the fragments of this message
  // alone.
  harness.ClearHostMessages();
  std::vector<uint8_t> payload(size);
  for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i * 7);
  harness.RunIn(app, [&] { NanoMinionSendRawMessage(type, version, payload.data(), size, 0); });
  std::vector<std::vector<uint8_t>> fragments;
  for (const auto& message : harness.host_messages()) fragments.push_back(message.bytes);
  return fragments;
}

// Writes one record of the fuzzer's input. A fragment of 18 bytes from endpoint 0x10 starts with
// 10 00 12.
void Append(vek::fuzz::Seed& seed, uint8_t endpoint, const std::vector<uint8_t>& fragment) {
  seed.push_back(endpoint);
  seed.push_back(static_cast<uint8_t>(fragment.size() >> 8));
  seed.push_back(static_cast<uint8_t>(fragment.size()));
  seed.insert(seed.end(), fragment.begin(), fragment.end());
}

vek::fuzz::Seed Seed(const std::vector<std::vector<uint8_t>>& fragments, uint8_t endpoint = 0x10) {
  vek::fuzz::Seed seed;
  for (const auto& fragment : fragments) Append(seed, endpoint, fragment);
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  nanoapp_test::Harness harness;
  chre_test::TestNanoapp app("minion_seeds", 0x4E6F72766C00F002);
  const uint16_t id = harness.Start(app);
  harness.RunIn(id, [] { NanoMinionInit(); });

  writer.Add("one_fragment", Seed(Fragments(harness, id, 0x77, 1, 10)));
  writer.Add("typed_client", Seed(Fragments(harness, id, 0x1, 1, 40)));
  // With no payload, the fragment's data is just the four-byte message header.
  writer.Add("header_only", Seed(Fragments(harness, id, 0x77, 3, 0)));
  // A 2040-byte message in two host-sized fragments.
  auto whole = Fragments(harness, id, 0x77, 2, 2040);
  // The sender puts all 2044 bytes, message header included, into one fragment, so it is cut by
  // hand: 1000 data bytes here and 1044 in the second.
  std::vector<uint8_t> first(whole[0].begin(), whole[0].begin() + 4 + 1000);
  std::vector<uint8_t> second = {0x01, 1, 0, 0};
  second.insert(second.end(), whole[0].begin() + 4 + 1000, whole[0].end());
  // The copied byte carries the sender's own id and the last flag. Both halves need the same id,
  // here 0, and only the second may be marked last.
  first[0] = 0x00;
  first[2] = static_cast<uint8_t>(1000 >> 8);
  first[3] = static_cast<uint8_t>(1000 & 0xFF);
  // The second half's length is 1044, written as 04 14.
  second[2] = static_cast<uint8_t>((second.size() - 4) >> 8);
  second[3] = static_cast<uint8_t>(second.size() - 4);
  writer.Add("two_fragments", Seed({first, second}));
  // Fits one outgoing fragment, but its 2104 bytes exceed the 2048 that reassembly accepts.
  writer.Add("too_large", Seed(Fragments(harness, id, 0x77, 1, 2100)));
  auto broken = Fragments(harness, id, 0x77, 1, 8);
  // Changes the stated length from 12 to 13 while the data stays at 12 bytes.
  broken[0][3] ^= 1;
  writer.Add("length_mismatch", Seed(broken));
  writer.Add("out_of_order", Seed({second, first}));
  vek::fuzz::Seed mixed;
  // Both halves have id 0 and the right order, so only the endpoint tells the senders apart.
  Append(mixed, 0x10, first);
  Append(mixed, 0x11, second);
  writer.Add("mixed_senders", mixed);
  harness.RunIn(id, [] { NanoMinionDeinit(); });
  return writer.Finish();
}
