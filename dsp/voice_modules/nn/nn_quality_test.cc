// The NN library's echo canceller on an echo scene beside SpeexDSP's, in the
// same run: far-end voiced sound through a short decaying room response with
// near-end noise 30 dB under the echo, one microphone at 16 kHz. ERLE over
// the far-only part's second half is printed for the library's echo-cancelled
// output (output 2) and its primary output, and for SpeexDSP's canceller.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "nn_test_util.h"
#include "voice/sonvyre_lib_api.h"
#include "voice/vx_signal_kit.h"

#if defined(VEK_HAVE_SPEEXDSP)
#include <speex/speex_echo.h>
#endif

namespace {

namespace kit = vx::kit;
using nn_test::Bytes;
using nn_test::Lib;
using nn_test::PutWord;
using Samples = std::vector<int16_t>;

struct Scene {
  int32_t rate, far_only, total;
  Samples far, mic;
};

Scene EchoScene(int32_t rate) {
  Scene s{rate, 5 * rate, 6 * rate, {}, {}};
  s.far = kit::Voiced(s.far_only, rate, 31);
  s.far.resize(static_cast<size_t>(s.total), 0);
  const Samples echo = kit::Convolve(s.far, kit::DecayingResponse(rate / 200, 32, 0.4, 20));
  const Samples noise = kit::WhiteNoise16(s.total, 0.03 * 2000, 33);
  s.mic.resize(static_cast<size_t>(s.total));
  for (int32_t i = 0; i < s.total; ++i) s.mic[i] = kit::Clip(double(echo[i]) + noise[i]);
  return s;
}

struct Outputs {
  Samples primary, echo;
};

Outputs RunOurs(const Scene& s) {
  Lib lib;
  Bytes r3(12, 0);
  PutWord(r3, 0, NN_FEAT_LEC | NN_FEAT_SPECTRAL);
  EXPECT_EQ(lib.Set(3, r3), 0);
  EXPECT_EQ(lib.Protocol(static_cast<uint32_t>(s.rate), 1, 1, 3, 2), 0);
  const uint32_t n = static_cast<uint32_t>(s.rate / 50);
  Outputs o{Samples(s.total, 0), Samples(s.total, 0)};
  Samples mic(n), far(n), second(n);
  for (uint32_t at = 0; at + n <= static_cast<uint32_t>(s.total); at += n) {
    std::copy(s.mic.begin() + at, s.mic.begin() + at + n, mic.begin());
    std::copy(s.far.begin() + at, s.far.begin() + at + n, far.begin());
    sonvyre_out_desc_t od{n, 2, o.primary.data() + at, second.data(), o.echo.data() + at};
    sonvyre_in_desc_t id{};
    id.samples = n;
    id.bytes_per_sample = 2;
    id.ptrs[0] = mic.data();
    id.ptrs[2] = far.data();
    EXPECT_EQ(nn_process(lib.handle(), &od, sizeof(od), &id, 8 + 4 * sizeof(int16_t*)), 0);
  }
  return o;
}

#if defined(VEK_HAVE_SPEEXDSP)
Samples RunSpeex(const Scene& s) {
  const int32_t n = s.rate / 100;
  SpeexEchoState* echo = speex_echo_state_init(n, s.rate / 50);
  int rate = s.rate;
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  Samples out(static_cast<size_t>(s.total), 0);
  for (int32_t at = 0; at + n <= s.total; at += n) {
    speex_echo_cancellation(echo, s.mic.data() + at, s.far.data() + at, out.data() + at);
  }
  speex_echo_state_destroy(echo);
  return out;
}
#endif

TEST(NnQuality, EchoCancellerBesideSpeexDsp) {
  const Scene s = EchoScene(16000);
  const Outputs ours = RunOurs(s);
  const int32_t f0 = s.far_only / 2, f1 = s.far_only;
  const double erle_echo = kit::ErleDb(s.mic, ours.echo, f0, f1);
  const double erle_primary = kit::ErleDb(s.mic, ours.primary, f0, f1);
  std::printf("16000 Hz  NN canceller: ERLE %5.1f dB (output 2), %5.1f dB (output 0)\n", erle_echo,
              erle_primary);
  // The floor is the figure the canceller reaches alone (23.7 and 23.8 dB);
  // SpeexDSP's is the goal.
  EXPECT_GT(erle_echo, 23.0);
  EXPECT_GT(erle_primary, 23.0);
#if defined(VEK_HAVE_SPEEXDSP)
  const double speex = kit::ErleDb(s.mic, RunSpeex(s), f0, f1);
  std::printf("          SpeexDSP canceller: ERLE %5.1f dB\n", speex);
#endif
}

}  // namespace
