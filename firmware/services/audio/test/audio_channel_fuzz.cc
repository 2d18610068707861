// Messages on channel 16 into the audio service: the input is a run of
// records, each a length byte and that many message bytes. Every message
// goes through the channel parser and the queue; after each, one transmit
// and one receive completion arrive as the interrupts would post them.
// Whatever comes, at most one user is on, the stream never passes blocks it
// has not recorded, and every chunk is the mute block or one I2S block.
// Seeds: audio_channel_fuzz_seeds (test/corpus).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio_doubles.h"

namespace {

using vek::mf_services::audio::AudioServiceBase;
using vek::mf_services::audio::MicUser;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::mf_services::audio::test::AudioHarness* harness = nullptr;
  delete harness;
  harness = new vek::mf_services::audio::test::AudioHarness();
  auto& h = *harness;
  size_t at = 0;
  while (at < size) {
    const size_t length = std::min<size_t>(data[at], size - at - 1);
    h.ChannelStatus(data + at + 1, length).IgnoreError();
    at += 1 + length;
    if (h.i2s_.active) h.TxDone();
    if (h.mic_.enabled) h.RxDone();
    int on = 0;
    for (uint8_t u = 0; u < 4; ++u) {
      on += h.StatusOf(static_cast<MicUser>(u)) == AudioServiceBase::UserState::RecordingStatus::kOn
                ? 1
                : 0;
    }
    Check(on <= 1);
    Check(h.service_.blocks_passed() <= h.service_.blocks_recorded() || !h.i2s_.active);
    for (const auto& chunk : h.i2s_.chunks) {
      Check(chunk.size() == 132 || chunk.size() == AudioServiceBase::kI2sBlockSamples * 2);
    }
    h.i2s_.chunks.clear();
  }
  return 0;
}
