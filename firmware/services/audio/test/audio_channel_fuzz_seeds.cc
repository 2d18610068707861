// Seeds of audio_channel_fuzz: runs of channel-16 messages as the
// application processor sends them (length byte, then the message).
//   audio_channel_fuzz_seeds firmware/services/audio/test/corpus
#include <initializer_list>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

using Message = std::vector<uint8_t>;

// Writes the record format the fuzz target reads back: Run({Control(1), Control(13)}) gives 3 1 1
// 1 3 1 1 13. Each message must be at most 255 bytes, since the length is a single byte; a message
// of 256 would be written with length 0 and its bytes read as new records.
vek::fuzz::Seed Run(std::initializer_list<Message> messages) {
  vek::fuzz::Seed seed;
  for (const Message& m : messages) {
    seed.push_back(static_cast<uint8_t>(m.size()));
    seed.insert(seed.end(), m.begin(), m.end());
  }
  return seed;
}

Message Control(uint8_t code) { return {1, 1, code}; }

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("start_stop", Run({Control(1), Control(13)}));
  writer.Add("start_notify_stop_conditional", Run({Control(12), Control(10)}));
  writer.Add("start_conditional", Run({Control(11), Control(1), Control(0)}));
  writer.Add("fake_then_sawtooth", Run({Control(255), Control(254), Control(2)}));
  writer.Add("rate_gain_start", Run({{1, 2, 48}, {1, 4, 7}, Control(1), {1, 2, 8}, Control(1)}));
  writer.Add("bad_rate_gain", Run({{1, 2, 44}, {1, 4, 16}, Control(1)}));
  writer.Add("hotword_rtt_config", Run({{1, 6, 1}, {1, 7, 1}, Control(21), Control(20)}));
  writer.Add("hotword_off", Run({{1, 6, 1}, Control(12), {1, 6, 0}, Control(10)}));
  // The length bytes are still right, so each broken message reaches the parser as a record of its
  // own.
  writer.Add("malformed", Run({{1, 1}, {2, 1, 1}, {1, 3, 0}, {1, 5, 0}, {1, 1, 1, 9, 9}}));
  return 0;
}
