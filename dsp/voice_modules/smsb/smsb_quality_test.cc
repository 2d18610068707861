// Echo-cancellation quality on the kit's echo scene at every rate, one
// microphone, on both canceller paths, beside SpeexDSP's canceller on the
// same signals in the same run: far-end voiced sound through a decaying room
// response with noise about 30 dB below the echo at the microphone. ERLE is
// taken over the second half of the part where only the far end talks. Noise
// suppression is scored on steady noise at the microphone, beside SpeexDSP's
// preprocessor.
#include <gtest/gtest.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "smsb_test_util.h"
#include "voice/smsb.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using smsb_test::Bytes;
using smsb_test::PutHalf;
using smsb_test::PutWord;
using smsb_test::SmsbLib;

std::vector<int16_t> RunSmsb(int32_t rate, int16_t path, const std::vector<int16_t>& far,
                             const std::vector<int16_t>& mic, uint32_t flags = SMSB_F_EC) {
  SmsbLib lib;
  EXPECT_EQ(lib.SetIo(rate, 1, 1, 1), 0);
  Bytes f(12);
  PutWord(f, 0, flags);
  EXPECT_EQ(lib.Set(0x10983, f), 0);
  EXPECT_EQ(lib.SetHalf(0x1007, path), 0);
  EXPECT_EQ(lib.SetHalf(0x1005, 0), 0);  // the scene's echo has no bulk delay
  EXPECT_EQ(lib.Build(), 0);
  std::vector<uint64_t> scratch(SMSB_SCRATCH_SIZE / 8 + 1);
  EXPECT_EQ(lib.SetMemory(0x201C, scratch.data(), SMSB_SCRATCH_SIZE), 0);
  const size_t n = static_cast<size_t>(rate / 50);
  std::vector<int16_t> out(mic.size(), 0);
  std::vector<int16_t> nearBuf(n), farBuf(n);
  for (size_t at = 0; at + n <= mic.size(); at += n) {
    std::copy(mic.begin() + static_cast<std::ptrdiff_t>(at),
              mic.begin() + static_cast<std::ptrdiff_t>(at + n), nearBuf.begin());
    std::copy(far.begin() + static_cast<std::ptrdiff_t>(at),
              far.begin() + static_cast<std::ptrdiff_t>(at + n), farBuf.begin());
    SmsbInputFrame in{static_cast<uint32_t>(n),
                      static_cast<uint32_t>(n),
                      0,
                      {nearBuf.data(), farBuf.data(), nullptr}};
    SmsbOutputFrame of{0, 0, {out.data() + at, nullptr, nullptr}};
    EXPECT_EQ(smsb_process(lib.handle(), &of, &in, sizeof(of), sizeof(in), 0, 0), 0);
  }
  return out;
}

std::vector<int16_t> RunSpeex(int32_t rate, const std::vector<int16_t>& far,
                              const std::vector<int16_t>& mic) {
  const int32_t frame = rate / 100;
  SpeexEchoState* echo = speex_echo_state_init(frame, rate / 4);  // 250 ms tail
  int32_t r = rate;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
  std::vector<int16_t> out(mic.size(), 0);
  for (size_t at = 0; at + static_cast<size_t>(frame) <= mic.size();
       at += static_cast<size_t>(frame)) {
    speex_echo_cancellation(echo, mic.data() + at, far.data() + at, out.data() + at);
  }
  speex_echo_state_destroy(echo);
  return out;
}

TEST(SmsbQuality, EchoReturnLossEnhancementBesideSpeex) {
  for (int32_t rate : {8000, 16000, 32000, 48000}) {
    const kit::FarEcho scene = kit::EchoScene(rate);
    const int32_t from = scene.far_only / 2, to = scene.far_only;
    const double speex = kit::ErleDb(scene.mic, RunSpeex(rate, scene.far, scene.mic), from, to);
    for (int16_t path : {int16_t{0}, int16_t{1}}) {
      SCOPED_TRACE(std::to_string(rate) + " path " + std::to_string(path));
      const double ours =
          kit::ErleDb(scene.mic, RunSmsb(rate, path, scene.far, scene.mic), from, to);
      std::printf("ERLE %5d Hz path %d: SM SB %.1f dB, SpeexDSP %.1f dB\n", rate, path, ours,
                  speex);
      RecordProperty("erle_" + std::to_string(rate) + "_" + std::to_string(path),
                     std::to_string(ours) + " speex " + std::to_string(speex));
      if (rate <= 16000) {
        // The whole band is the canceller's: at least the peer.
        EXPECT_GE(ours, speex);
      } else {
        // Only the bins up to 8 kHz are cancelled, on either path; the floor
        // stays the one reached on band-limited noise (21 dB; here 23-24 dB).
        EXPECT_GT(ours, 20.0);
      }
    }
  }
}

std::vector<int16_t> RunSpeexDenoise(int32_t rate, const std::vector<int16_t>& mic) {
  const int32_t frame = rate / 100;
  SpeexPreprocessState* pre = speex_preprocess_state_init(frame, rate);
  int on = 1;
  speex_preprocess_ctl(pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
  std::vector<int16_t> out = mic;
  for (size_t at = 0; at + static_cast<size_t>(frame) <= out.size();
       at += static_cast<size_t>(frame)) {
    speex_preprocess_run(pre, out.data() + at);
  }
  speex_preprocess_state_destroy(pre);
  return out;
}

// Steady white noise alone at the microphone: the noise must fall at least as
// far as with the peer's suppressor (over the last three of eight seconds);
// voiced speech in such noise must come out no further from the clean speech
// than the peer's output.
TEST(SmsbQuality, NoiseAttenuationBesideSpeex) {
  for (int32_t rate : {8000, 16000, 32000, 48000}) {
    SCOPED_TRACE(rate);
    const int32_t n = 8 * rate;
    const std::vector<int16_t> noise = kit::WhiteNoise16(n, 600, 11);
    const std::vector<int16_t> silent(static_cast<size_t>(n), 0);
    const double in = kit::RmsDb(noise, 5 * rate, 8 * rate);
    const double ours =
        in - kit::RmsDb(RunSmsb(rate, 0, silent, noise, SMSB_F_NS), 5 * rate, 8 * rate);
    const double speex = in - kit::RmsDb(RunSpeexDenoise(rate, noise), 5 * rate, 8 * rate);
    std::printf("noise attenuation %5d Hz: SM SB %.1f dB, SpeexDSP %.1f dB\n", rate, ours, speex);
    RecordProperty("noise_attenuation_" + std::to_string(rate),
                   std::to_string(ours) + " speex " + std::to_string(speex));
    EXPECT_GE(ours, speex);

    // Speech in the same kind of noise at 10 dB: what comes out stays close
    // to the clean speech (output SNR against the speech, best delay).
    const std::vector<int16_t> speech = kit::Voiced(n, rate, 5);
    const kit::Mix mix = kit::MixAtSnr(speech, kit::WhiteNoise(n, 12), 10.0);
    std::vector<int16_t> clean(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      clean[static_cast<size_t>(i)] = kit::Clip(mix.speech[static_cast<size_t>(i)]);
    }
    const auto inSnr = kit::BestDelay(clean, mix.mix, 0, 2 * rate, 8 * rate);
    const auto outSnr = kit::BestDelay(clean, RunSmsb(rate, 0, silent, mix.mix, SMSB_F_NS),
                                       rate / 20, 2 * rate, 8 * rate);
    const auto peerSnr =
        kit::BestDelay(clean, RunSpeexDenoise(rate, mix.mix), rate / 20, 2 * rate, 8 * rate);
    std::printf(
        "speech at 10 dB SNR %5d Hz: out SNR SM SB %.1f dB (delay %d), SpeexDSP %.1f dB, in %.1f "
        "dB\n",
        rate, outSnr.second, outSnr.first, peerSnr.second, inSnr.second);
    EXPECT_GE(outSnr.second, peerSnr.second);
  }
}

}  // namespace
