// RORIRA V2 frames through the library's table operations, with the records
// laid out as the adapter lays them out: the frame records, the band split and
// merge at every rate, the outputs, the echo canceller, the mute detector and
// the monitor records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "rorira_v2_chain.h"
#include "rorira_v2_test_fixture.h"
#include "voice/rorira_v2.h"
#include "voice/vx_record_bytes.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using vx::rec::Bytes;
using Samples = std::vector<int16_t>;

struct InRecord {
  uint32_t samples;
  uint32_t stride;
  const int16_t* near;
  const int16_t* far[2];
};
struct OutRecord {
  uint32_t capacity;
  uint32_t stride;
  int16_t* out[3];
};

using vx::rec::HalfAt;
using vx::rec::PutHalf;
using vx::rec::PutWord;
using vx::rec::WordAt;

class RoriraFrame : public rorira_test::RoriraTable {
 protected:
  RoriraFrame() : RoriraTable(8192) {}
  // The adapter's memory protocol for one configuration.
  void Protocol(uint32_t rate, uint32_t outputs = 3, int32_t io_mode = 2) {
    rate_ = rate;
    rorira_v2_io_cfg_t io{10, 16, rate, 1, 1, outputs, io_mode};
    Bytes b(sizeof(io));
    std::memcpy(b.data(), &io, sizeof(io));
    ASSERT_EQ(Set(0x200A, b), 0);
    const Bytes size = Get(0x200E);
    ASSERT_EQ(status, 0);
    data_.assign(WordAt(size, 0), 0);
    rorira_v2_mem_t m{data_.data(), static_cast<uint32_t>(data_.size())};
    Bytes mb(sizeof(m));
    std::memcpy(mb.data(), &m, sizeof(m));
    ASSERT_EQ(Set(0x200F, mb), 0);
    const Bytes scratch = Get(0x200C);
    ASSERT_EQ(status, 0);
    scratch_.assign(WordAt(scratch, 0), 0);
    ASSERT_EQ(rorira_v2_set_param(handle_, 0x200D, scratch_.data(),
                                  static_cast<uint32_t>(scratch_.size())),
              0);
  }
  uint32_t FrameLength() const { return rate_ / 100; }
  // Runs whole signals frame by frame; outputs[k] collects output k.
  int32_t Run(const Samples& near, const Samples* far, std::vector<Samples>* outputs,
              uint32_t outputs_in_record = 3) {
    const uint32_t n = FrameLength();
    outputs->assign(3, Samples(near.size(), 0x5555));
    for (size_t at = 0; at + n <= near.size(); at += n) {
      InRecord in{n, 2, near.data() + at, {far != nullptr ? far->data() + at : nullptr, nullptr}};
      OutRecord out{n, 2, {}};
      for (uint32_t k = 0; k < outputs_in_record; ++k) out.out[k] = (*outputs)[k].data() + at;
      const int32_t r = rorira_v2_process(handle_, &out, 8 + 4 * outputs_in_record, &in, 20);
      if (r != 0) return r;
    }
    return 0;
  }

  Bytes data_, scratch_;
  uint32_t rate_ = 8000;
};

TEST_F(RoriraFrame, RecordsOfTheWrongSizeAreRefusedAndNothingIsWritten) {
  Protocol(16000);
  const Samples near = kit::Noise(160, 3000, 1);
  Samples out0(160, 0x5555);
  InRecord in{160, 2, near.data(), {nullptr, nullptr}};
  OutRecord out{160, 2, {out0.data(), nullptr, nullptr}};
  EXPECT_EQ(rorira_v2_process(handle_, &out, 20, &in, 19), 1);
  EXPECT_EQ(rorira_v2_process(handle_, &out, 24, &in, 20), 1);
  // A sample count that is not the 10 ms frame of the rate.
  in.samples = 80;
  EXPECT_EQ(rorira_v2_process(handle_, &out, 20, &in, 20), 1);
  for (int16_t s : out0) ASSERT_EQ(s, 0x5555);
  in.samples = 160;
  EXPECT_EQ(rorira_v2_process(handle_, &out, 20, &in, 20), 0);
  // A data-size query restarts the state: frames wait for the next layout.
  Get(0x200E);
  EXPECT_EQ(rorira_v2_process(handle_, &out, 20, &in, 20), 1);
}

// Echo control and noise suppression off: the chain gives the microphone back
// at every rate, tones
// below and above 8 kHz alike (only the two lowest bands pass the spectral
// stage; the bands above pass beside it).
TEST_F(RoriraFrame, BandsComeBackTogetherAtEveryRate) {
  const struct {
    uint32_t rate;
    double freqs[2];
  } cases[] = {
      {8000, {500, 3000}}, {16000, {1000, 6000}}, {32000, {3000, 11000}}, {48000, {3000, 14000}}};
  for (const auto& c : cases) {
    SetUp();
    Bytes features(16, 0);  // only the spectral framing, forced on
    ASSERT_EQ(Set(11, features), 0);
    Protocol(c.rate, 1);
    for (double f : c.freqs) {
      const int32_t n = static_cast<int32_t>(c.rate);  // one second
      const Samples x = kit::Tone(n, f, c.rate, 8000);
      std::vector<Samples> out;
      ASSERT_EQ(Run(x, nullptr, &out, 1), 0);
      EXPECT_NEAR(kit::ToneDb(out[0], f, c.rate, n / 2, n), kit::ToneDb(x, f, c.rate, n / 2, n),
                  1.0)
          << c.rate << " " << f;
      EXPECT_LT(kit::ThdnDb(out[0], f, c.rate, n / 2, n), -30.0) << c.rate << " " << f;
    }
  }
}

// The microphone high-pass (feature bit 2, the default cascade of one
// section at 100 Hz): a 40 Hz hum loses most of its level, a 1 kHz tone
// beside it keeps its own; without the bit both pass.
TEST_F(RoriraFrame, MicrophoneHighPassTakesTheHum) {
  for (uint32_t rate : {8000u, 48000u}) {
    double hum[2], tone[2];
    const int32_t n = static_cast<int32_t>(rate);  // one second
    const Samples a = kit::Tone(n, 40, rate, 6000), b = kit::Tone(n, 1000, rate, 6000);
    Samples x(n);
    for (int32_t i = 0; i < n; ++i) x[i] = kit::Clip(a[i] + b[i]);
    for (int hp : {0, 1}) {
      SetUp();
      Bytes features(16, 0);
      PutWord(features, 0, hp != 0 ? 1u << 2 : 0u);
      ASSERT_EQ(Set(11, features), 0);
      Protocol(rate, 1);
      std::vector<Samples> out;
      ASSERT_EQ(Run(x, nullptr, &out, 1), 0);
      hum[hp] = kit::ToneDb(out[0], 40, rate, n / 2, n) - kit::ToneDb(x, 40, rate, n / 2, n);
      tone[hp] = kit::ToneDb(out[0], 1000, rate, n / 2, n) - kit::ToneDb(x, 1000, rate, n / 2, n);
    }
    std::printf("rate %u: hum %.1f dB without the high-pass, %.1f dB with it\n", rate, hum[0],
                hum[1]);
    EXPECT_GT(hum[0], -1.0) << rate;
    EXPECT_LT(hum[1], -10.0) << rate;
    EXPECT_NEAR(tone[1], 0.0, 1.0) << rate;
  }
}

// After the FIR merge at 16 and 32 kHz the primary output passes a fixed IIR
// cascade that output 2 (no LEC output without echo control) does not: a
// steep low-pass just under the rate's upper edge, where the merge leaves
// its images.
TEST_F(RoriraFrame, MergeIirShapesOnlyThePrimaryOutput) {
  const struct {
    uint32_t rate;
    double pass, stop;
  } cases[] = {{16000, 7000, 7600}, {32000, 14000, 15000}};
  for (const auto& c : cases) {
    SetUp();
    Bytes features(16, 0);
    ASSERT_EQ(Set(11, features), 0);
    Protocol(c.rate, 3, 5);
    const int32_t n = static_cast<int32_t>(c.rate) / 2;
    for (double f : {c.pass, c.stop}) {
      const Samples x = kit::Tone(n, f, c.rate, 8000);
      std::vector<Samples> out;
      ASSERT_EQ(Run(x, nullptr, &out), 0);
      const double in = kit::ToneDb(x, f, c.rate, n / 2, n);
      const double primary = kit::ToneDb(out[0], f, c.rate, n / 2, n) - in;
      if (f == c.pass) {
        EXPECT_NEAR(primary, 0.0, 1.0) << c.rate;
      } else {
        EXPECT_LT(primary, -40.0) << c.rate;
        // Output 2 carries only the low bands, which at 16 kHz reach 8 kHz.
        if (c.rate == 16000) {
          EXPECT_NEAR(kit::ToneDb(out[2], f, c.rate, n / 2, n) - in, 0.0, 1.0);
        }
      }
    }
  }
}

// Output 1 is not the LEC output here: one microphone fills no second spectral
// channel, so it carries silence, not stale memory.
TEST_F(RoriraFrame, OutputsByIoMode) {
  const Samples far = kit::WhiteNoise16(8000, 2000, 3);
  const Samples near =
      kit::AddNoiseBelow(kit::Convolve(far, kit::DecayingResponse(128, 4, 0.3)), 30, 5);
  struct Case {
    int32_t io_mode;
    bool lec_on_2;
  } const cases[] = {{2, true}, {5, false}};
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(SetWord(0x1009, 1), 0);  // echo control without noise suppression
    Protocol(8000, 3, c.io_mode);
    std::vector<Samples> out;
    ASSERT_EQ(Run(near, &far, &out), 0);
    for (int16_t s : out[1]) ASSERT_EQ(s, 0) << c.io_mode;
    // Output 0 carries what the canceller and the post-filter leave of the
    // echo and the noise: not silence.
    EXPECT_GT(kit::RmsDb(out[0], 4000, 8000), -100.0);
    // Without a LEC output, output 2 is synthesised like output 0; the LEC
    // output is the canceller's signal, ahead of the spectral framing.
    EXPECT_EQ(out[2] == out[0], !c.lec_on_2) << c.io_mode;
  }
}

TEST_F(RoriraFrame, MissingFarReferenceRunsWithoutEchoControl) {
  ASSERT_EQ(SetWord(0x1009, 1), 0);  // echo control without noise suppression
  Protocol(8000, 3, 2);
  const Samples near = kit::Noise(16000, 3000, 7);
  std::vector<Samples> out;
  ASSERT_EQ(Run(near, nullptr, &out), 0);
  EXPECT_GT(kit::RmsDb(out[0], 8000, 16000), kit::RmsDb(near, 8000, 16000) - 1.0);
  // No LEC output without echo control: output 2 is synthesised as output 0
  // (at 8 kHz no merge, so no IIR after it, sets them apart).
  EXPECT_EQ(out[2], out[0]);
  const Bytes status22 = Get(22);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(HalfAt(status22, 0), 0);  // the canceller saw no active far frame
}

// The echo scene: far-end voiced sound through a decaying room response,
// near-end noise 30 dB under the echo. The canceller's output and the primary
// output both lose the echo.
TEST_F(RoriraFrame, EchoIsCancelledInFarOnlyParts) {
  for (uint32_t rate : {8000u, 16000u, 48000u}) {
    SetUp();
    Protocol(rate, 3, 2);
    const int32_t n = static_cast<int32_t>(rate) * 8;
    const Samples far = kit::Voiced(n, rate, 11);
    const Samples near =
        kit::AddNoiseBelow(kit::Convolve(far, kit::DecayingResponse(rate / 40, 12, 0.4)), 30, 13);
    std::vector<Samples> out;
    ASSERT_EQ(Run(near, &far, &out), 0);
    const double erle_lec = kit::ErleDb(near, out[2], n / 2, n);
    const double erle_out = kit::ErleDb(near, out[0], n / 2, n);
    std::printf("rate %u: ERLE LEC output %.1f dB, primary %.1f dB\n", rate, erle_lec, erle_out);
    EXPECT_GT(erle_lec, 10.0) << rate;
    EXPECT_GT(erle_out, 10.0) << rate;
  }
}

// The full-band echo path (feature bits 3 and 6): at 8 kHz the canceller
// works on the frame brought to 16 kHz, at 16 kHz on the whole frame before
// the band split. Its LEC output loses the echo, and the post-filter, fed by
// its echo estimate (at 8 kHz brought back to 8 kHz, at 16 kHz split like
// the microphone), lowers the primary output's residual further.
TEST_F(RoriraFrame, FullBandEchoPathCancelsTheEcho) {
  for (uint32_t rate : {8000u, 16000u}) {
    const int32_t n = static_cast<int32_t>(rate) * 2;
    const Samples far = kit::Voiced(n, rate, 51);
    const Samples near =
        kit::AddNoiseBelow(kit::Convolve(far, kit::DecayingResponse(rate / 40, 52, 0.4)), 30, 53);
    double erle_lec[2], erle_out[2];
    for (int pf : {0, 1}) {
      SetUp();
      Bytes features(16, 0);
      PutWord(features, 0, (1u << 3) | (1u << 6) | (1u << 23) | (pf != 0 ? 1u << 8 : 0u));
      ASSERT_EQ(Set(11, features), 0);
      Protocol(rate, 3, 2);
      std::vector<Samples> out;
      ASSERT_EQ(Run(near, &far, &out), 0);
      erle_lec[pf] = kit::ErleDb(near, out[2], n / 2, n);
      erle_out[pf] = kit::ErleDb(near, out[0], n / 2, n);
    }
    std::printf(
        "rate %u full band: ERLE LEC output %.1f dB, primary %.1f dB, with the post-filter "
        "%.1f dB\n",
        rate, erle_lec[0], erle_out[0], erle_out[1]);
    EXPECT_GT(erle_lec[0], 15.0) << rate;
    EXPECT_NEAR(erle_lec[1], erle_lec[0], 0.1) << rate;
    // On this short scene the post-filter of the band path adds 0.3 to
    // 0.6 dB; fed from the full-band estimate it adds about 1 dB.
    EXPECT_GT(erle_out[1], erle_out[0] + 0.4) << rate;
  }
}

// The spectral echo suppressor (feature bits 0 and 3) in place of the
// adaptive filters: the far-only part loses its echo on the LEC output
// (synthesised from the suppressed spectrum) and on the primary output, and
// near-end speech while the far end is silent passes nearly whole.
TEST_F(RoriraFrame, SpectralEchoSuppressorTakesTheEchoNotTheTalker) {
  for (uint32_t rate : {8000u, 16000u}) {
    SetUp();
    Bytes features(16, 0);
    PutWord(features, 0, (1u << 0) | (1u << 3));
    ASSERT_EQ(Set(11, features), 0);
    Protocol(rate, 3, 2);
    const int32_t n = static_cast<int32_t>(rate) * 4;
    Samples far = kit::Voiced(n / 2, rate, 41);
    far.resize(n, 0);
    Samples near =
        kit::AddNoiseBelow(kit::Convolve(far, kit::DecayingResponse(rate / 40, 42, 0.4)), 30, 43);
    const Samples talker = kit::Voiced(n / 2, rate, 44);
    for (int32_t i = 0; i < n / 2; ++i) near[n / 2 + i] = kit::Clip(near[n / 2 + i] + talker[i]);
    std::vector<Samples> out;
    ASSERT_EQ(Run(near, &far, &out), 0);
    const double erle_lec = kit::ErleDb(near, out[2], n / 4, n / 2);
    const double erle_out = kit::ErleDb(near, out[0], n / 4, n / 2);
    // Near-end speech after the far end stops (its echo tail has gone).
    const double kept = kit::RmsDb(out[0], n / 2 + n / 8, n) - kit::RmsDb(near, n / 2 + n / 8, n);
    std::printf("rate %u: ERLE LEC output %.1f dB, primary %.1f dB, talker %.1f dB\n", rate,
                erle_lec, erle_out, kept);
    EXPECT_GT(erle_lec, 15.0) << rate;
    EXPECT_GT(erle_out, 15.0) << rate;
    EXPECT_GT(kept, -1.5) << rate;
    // Record 0x1014: the suppressor's frames, and far activity in about half
    // of them.
    const Bytes ses = Get(0x1014);
    ASSERT_EQ(ses.size(), 52u);
    EXPECT_EQ(WordAt(ses, 0), static_cast<uint32_t>(n) / FrameLength()) << rate;
    EXPECT_NEAR(HalfAt(ses, 8), n / 2 / static_cast<int32_t>(FrameLength()), 30) << rate;
  }
}

// An echo that comes 60 ms after the far reference, later than the spectral
// echo suppressor's memory of far frames reaches: a positive delay
// compensation of 480 samples (record 0x1005) delays the far bands it
// analyses so that they meet the echo again.
TEST_F(RoriraFrame, PositiveDelayCompensationDelaysTheFarSpectra) {
  const uint32_t rate = 8000;
  const int32_t n = static_cast<int32_t>(rate) * 4, lag = 480;
  const Samples far = kit::Voiced(n, rate, 61);
  Samples late(n, 0);
  std::copy(far.begin(), far.end() - lag, late.begin() + lag);
  const Samples near =
      kit::AddNoiseBelow(kit::Convolve(late, kit::DecayingResponse(rate / 40, 62, 0.4)), 30, 63);
  double erle[2];
  for (int comp : {0, 1}) {
    SetUp();
    Bytes features(16, 0);
    PutWord(features, 0, (1u << 0) | (1u << 3));
    ASSERT_EQ(Set(11, features), 0);
    ASSERT_EQ(SetWord(0x1005, comp != 0 ? lag : 0), 0);
    Protocol(rate, 1);
    std::vector<Samples> out;
    ASSERT_EQ(Run(near, &far, &out, 1), 0);
    erle[comp] = kit::ErleDb(near, out[0], n / 2, n);
  }
  std::printf("echo 60 ms late: ERLE %.1f dB without compensation, %.1f dB with it\n", erle[0],
              erle[1]);
  EXPECT_GT(erle[1], erle[0] + 6.0);
  EXPECT_GT(erle[1], 15.0);
}

// The post-filter (feature bit 8) lowers the residual echo of the primary
// output further; the LEC output does not pass it.
TEST_F(RoriraFrame, PostFilterLowersResidualEcho) {
  const uint32_t rate = 16000;
  const int32_t n = static_cast<int32_t>(rate) * 8;
  const Samples far = kit::Voiced(n, rate, 71);
  const Samples near =
      kit::AddNoiseBelow(kit::Convolve(far, kit::DecayingResponse(rate / 40, 72, 0.4)), 30, 73);
  double erle[2], erle_lec[2];
  for (int pf : {0, 1}) {
    SetUp();
    Bytes features(16, 0);
    PutWord(features, 0, (1u << 3) | (1u << 23) | (pf != 0 ? 1u << 8 : 0u));
    ASSERT_EQ(Set(11, features), 0);
    Protocol(rate, 3, 2);
    std::vector<Samples> out;
    ASSERT_EQ(Run(near, &far, &out), 0);
    erle[pf] = kit::ErleDb(near, out[0], n / 2, n);
    erle_lec[pf] = kit::ErleDb(near, out[2], n / 2, n);
  }
  std::printf("ERLE primary without the post-filter %.1f dB, with it %.1f dB\n", erle[0], erle[1]);
  EXPECT_GT(erle[1] - erle[0], 2.0);
  EXPECT_NEAR(erle_lec[1], erle_lec[0], 0.1);
}

// Comfort noise (feature bit 9) fills what the post-filter takes of the
// suppressed noise floor under the echo: the output while the far end plays
// gets louder, the output once it is silent (no post-filter cut) stays alike.
TEST_F(RoriraFrame, ComfortNoiseFillsOnlyWhatThePostFilterTakes) {
  const uint32_t rate = 16000;
  // The noise alone for 2 s (the comfort noise's floor is learned while the
  // far end is silent), then the far end for 8 s, then 3 s of silence.
  const int32_t far_at = 2 * static_cast<int32_t>(rate);
  const int32_t far_n = far_at + static_cast<int32_t>(rate) * 8,
                n = far_n + 3 * static_cast<int32_t>(rate);
  Samples far = kit::Voiced(n, rate, 81);
  std::fill(far.begin(), far.begin() + far_at, 0);
  std::fill(far.begin() + far_n, far.end(), 0);
  const Samples near =
      kit::AddNoiseBelow(kit::Convolve(far, kit::DecayingResponse(rate / 40, 82, 0.4)), 15, 83);
  double under[2], after[2];
  for (int cn : {0, 1}) {
    SetUp();
    Bytes features(16, 0);
    PutWord(features, 0, (1u << 3) | (1u << 8) | (1u << 23) | (cn != 0 ? 1u << 9 : 0u));
    ASSERT_EQ(Set(11, features), 0);
    Protocol(rate, 1);
    std::vector<Samples> out;
    ASSERT_EQ(Run(near, &far, &out, 1), 0);
    under[cn] = kit::RmsDb(out[0], (far_at + far_n) / 2, far_n);
    after[cn] = kit::RmsDb(out[0], far_n + static_cast<int32_t>(rate), n);
  }
  std::printf(
      "under the echo %.2f dB without comfort noise, %.2f dB with it; after it %.2f, "
      "%.2f dB\n",
      under[0], under[1], after[0], after[1]);
  EXPECT_GT(under[1], under[0] + 0.1);
  EXPECT_NEAR(after[1], after[0], 0.2);
}

// Record 13's far-reference high-pass filters what the canceller sees: with a
// 1000 Hz cutoff the echo of low voiced sound is cancelled far less.
TEST_F(RoriraFrame, FarHighPassFiltersTheReference) {
  const int32_t n = 16000 * 6;
  const Samples far = kit::Voiced(n, 16000, 41);
  const Samples near =
      kit::AddNoiseBelow(kit::Convolve(far, kit::DecayingResponse(400, 42, 0.4)), 30, 43);
  double erle[2] = {0, 0};
  uint32_t sizes[2] = {0, 0};
  for (int16_t enable : {0, 1}) {
    SetUp();
    Bytes r13 = Get(14, 104);
    ASSERT_EQ(status, 0);
    PutHalf(r13, 0, enable);
    PutHalf(r13, 2, 1000);
    ASSERT_EQ(Set(13, r13), 0);
    Protocol(16000, 3, 2);
    sizes[enable] = static_cast<uint32_t>(data_.size());
    std::vector<Samples> out;
    ASSERT_EQ(Run(near, &far, &out), 0);
    erle[enable] = kit::ErleDb(near, out[2], n / 2, n);
  }
  std::printf("ERLE without the far high-pass %.1f dB, with it at 1000 Hz %.1f dB\n", erle[0],
              erle[1]);
  EXPECT_GT(erle[0] - erle[1], 3.0);
  // Its state and coefficient record exist only when it is on.
  EXPECT_EQ(sizes[1] - sizes[0], 16u + 104u);  // 12 bytes of state, in 8-byte steps
}

// Record 0x100B with a low-input frame count of 3: the persistent-low flag
// rises on the third low frame and falls on the first frame that is not low
// (the frame energy enters the smoothing one frame late). All-zero input
// raises the low (mute) flag.
TEST_F(RoriraFrame, MuteDetectorCountsLowFrames) {
  Bytes mute(20, 0);
  PutHalf(mute, 0, 1);         // enable
  PutHalf(mute, 2, 10);        // floor-tracking window
  PutHalf(mute, 10, 3);        // low-input frame count
  PutWord(mute, 16, 3000000);  // low-input energy threshold
  ASSERT_EQ(Set(0x100B, mute), 0);
  Protocol(8000, 1);
  EXPECT_EQ(WordAt(Get(0x2008), 0), 1u);
  const Samples silent(80, 0);
  const Samples loud = kit::Tone(80, 1000, 8000, 10000);
  const struct {
    const Samples* frame;
    int16_t low, persistent;
  } steps[] = {{&silent, 1, 0}, {&silent, 1, 0}, {&silent, 1, 1}, {&loud, 1, 1}, {&loud, 0, 0}};
  int i = 0;
  for (const auto& s : steps) {
    std::vector<Samples> out;
    ASSERT_EQ(Run(*s.frame, nullptr, &out, 1), 0);
    const Bytes rec = Get(0x1012);
    ASSERT_EQ(rec.size(), 12u);
    EXPECT_EQ(WordAt(rec, 0), static_cast<uint32_t>(s.low)) << "frame " << i;
    EXPECT_EQ(HalfAt(rec, 4), s.persistent) << "frame " << i;
    ++i;
  }
}

// Speech-like sound (voiced stretches and pauses) in white noise 20 dB under
// it, then the noise alone, at 16 kHz without a far reference: the suppressor
// keeps the speech's level and lowers the noise, and record 26 reports the
// gains it applied.
TEST_F(RoriraFrame, NoiseSuppressionKeepsSpeechAndLowersNoise) {
  const int32_t rate = 16000, n = 6 * rate, voiced_end = 4 * rate;
  Samples clean = kit::Speech(n, rate, 51);
  std::fill(clean.begin() + voiced_end, clean.end(), 0);
  const double voiced_rms = std::pow(10.0, kit::RmsDb(clean, 0, voiced_end) / 20) * 32768;
  const Samples noise = kit::WhiteNoise16(n, voiced_rms / 10, 52);
  Samples near(n);
  for (int32_t i = 0; i < n; ++i) near[i] = kit::Clip(double(clean[i]) + noise[i]);
  Protocol(rate, 1);
  std::vector<Samples> out;
  ASSERT_EQ(Run(near, nullptr, &out, 1), 0);
  const double speech_loss =
      kit::RmsDb(near, rate, voiced_end) - kit::RmsDb(out[0], rate, voiced_end);
  const double noise_atten =
      kit::RmsDb(near, voiced_end + rate, n) - kit::RmsDb(out[0], voiced_end + rate, n);
  std::printf("speech level change %.1f dB, noise attenuation %.1f dB\n", -speech_loss,
              noise_atten);
  EXPECT_LT(std::fabs(speech_loss), 2.0);
  EXPECT_GT(noise_atten, 12.0);
  // The last frame was noise alone: every gain is low, none above unity.
  const Bytes r26 = Get(26);
  ASSERT_EQ(r26.size(), 4u + 2 * 129);
  EXPECT_EQ(HalfAt(r26, 0), 129);
  int32_t low = 0;
  for (int32_t k = 0; k < 129; ++k) {
    const int16_t g = HalfAt(r26, 4 + 2 * k);
    EXPECT_GT(g, 0) << k;
    EXPECT_LE(g, 16384) << k;
    low += g <= 4096 ? 1 : 0;
  }
  EXPECT_GT(low, 100);
  // Record 21: no speech in the last frame, its power near its floor.
  const Bytes r21 = Get(21);
  ASSERT_EQ(r21.size(), 24u);
  EXPECT_EQ(HalfAt(r21, 20), 0);
  EXPECT_LT(WordAt(r21, 4), 2u * 256u);
  EXPECT_GT(WordAt(r21, 4), 0u);
  EXPECT_EQ(WordAt(r21, 8), static_cast<uint32_t>(n / 160));
  // Without the suppressor the record carries zeros.
  SetUp();
  ASSERT_EQ(SetWord(0x1009, 1), 0);
  Protocol(rate, 1);
  ASSERT_EQ(Run(near, nullptr, &out, 1), 0);
  const Bytes off = Get(26);
  for (size_t at = 4; at < off.size(); at += 2) ASSERT_EQ(HalfAt(off, at), 0) << at;
}

// Quiet speech-like sound (about -45 dB) with noise 30 dB under it: the
// output level control (record 0x1020, first word bit 0) raises it once the
// suppressor's floor has settled; record 0x1022 reports its gain. Switched
// off, the speech keeps its level.
TEST_F(RoriraFrame, OutputLevelControlRaisesQuietSpeech) {
  const int32_t rate = 16000, n = 12 * rate;
  Samples clean = kit::Speech(n, rate, 61);
  const double db = kit::RmsDb(clean, 0, n);
  const double scale = std::pow(10.0, (-45.0 - db) / 20);
  for (int16_t& v : clean) v = kit::Clip(v * scale);
  const double rms = std::pow(10.0, -45.0 / 20) * 32768;
  const Samples noise = kit::WhiteNoise16(n, rms / 31.6, 62);
  Samples near(n);
  for (int32_t i = 0; i < n; ++i) near[i] = kit::Clip(double(clean[i]) + noise[i]);
  double level[2] = {0, 0};
  uint32_t gain_word[2] = {0, 0};
  for (uint32_t on : {0u, 1u}) {
    SetUp();
    Bytes r = Get(0x1021, 36);
    ASSERT_EQ(status, 0);
    PutWord(r, 0, on != 0 ? 3u : 0u);
    ASSERT_EQ(Set(0x1020, r), 0);
    Protocol(rate, 1);
    std::vector<Samples> out;
    ASSERT_EQ(Run(near, nullptr, &out, 1), 0);
    level[on] = kit::RmsDb(out[0], 8 * rate, n);
    const Bytes st = Get(0x1022);
    ASSERT_EQ(st.size(), 24u);
    gain_word[on] = WordAt(st, 0);
  }
  std::printf("speech at %.1f dB without the level control, %.1f dB with it (input %.1f dB)\n",
              level[0], level[1], kit::RmsDb(near, 8 * rate, n));
  EXPECT_NEAR(level[0], kit::RmsDb(near, 8 * rate, n), 1.5);
  EXPECT_GT(level[1] - level[0], 6.0);
  EXPECT_EQ(gain_word[0], 0u);
  EXPECT_NE(gain_word[1], 0u);
}

// Switch word A bit 26 draws the gains of bins 0 to N - 1 (N = 11 with the
// default tuning in 10 ms operation) towards one half.
TEST_F(RoriraFrame, LowBinsAreDrawnTowardsOneHalf) {
  const struct {
    int16_t in, out;
  } table[] = {{0, 819}, {16384, 16384}, {32767, 31948}, {512, 1305}};
  for (const auto& c : table) EXPECT_EQ(rorira_v2_low_bin_gain(c.in), c.out) << c.in;
  Bytes r17 = Get(18, 92);
  ASSERT_EQ(status, 0);
  PutWord(r17, 12, WordAt(r17, 12) | (1u << 26));
  ASSERT_EQ(Set(17, r17), 0);
  Protocol(8000, 1);
  std::vector<Samples> out;
  ASSERT_EQ(Run(kit::WhiteNoise16(8000 * 3, 1000, 53), nullptr, &out, 1), 0);
  const Bytes r26 = Get(26);
  ASSERT_EQ(r26.size(), 4u + 2 * 65);
  int16_t low_min = 32767, rest_min = 32767;
  for (int32_t k = 0; k < 65; ++k) {
    const int16_t g = HalfAt(r26, 4 + 2 * k);
    int16_t& m = k < 11 ? low_min : rest_min;
    if (g < m) m = g;
  }
  EXPECT_GE(low_min, 1305);  // the suppressor's floor g = 512, drawn up
  EXPECT_LT(rest_min, 1305);
}

// The noise suppressor's switches, each set and clear on one scene (speech
// in white noise 20 dB under it, then the noise alone, at 16 kHz): the
// figure of the stage the switch runs, read from the suppressor's states
// after the last frame. Record 17 carries them: its first word (bit 0: the
// frame energy into the noise-level tracker), switch word A (bytes 12-15)
// and switch halfword B (bytes 20-21).
struct SwitchRow {
  const char* stage;
  uint32_t byte;  // 0, 12 or 20
  uint32_t bit;
  // The stage's figure from the data memory and the frame's record 26.
  double (*figure)(const rorira_v2_data_t& d, const Bytes& r26);
  // What the figure is with the switch set and with it clear.
  bool (*on)(double);
  bool (*off)(double);
};

const rorira_v2_ns_t& Ns(const rorira_v2_data_t& d) {
  return *static_cast<const rorira_v2_ns_t*>(d.ns);
}
const vpb_ns_state_t& Main(const rorira_v2_data_t& d) {
  return *static_cast<const vpb_ns_state_t*>(d.nsMain);
}
double MaxOf(const int16_t* v, int32_t from, int32_t to) {
  return *std::max_element(v + from, v + to);
}
double Gain(const Bytes& r26, int32_t k) { return HalfAt(r26, 4 + 2 * static_cast<size_t>(k)); }
double MinGain(const Bytes& r26, int32_t from, int32_t to) {
  double m = 32767;
  for (int32_t k = from; k < to; ++k) m = std::min(m, Gain(r26, k));
  return m;
}

const SwitchRow kSwitchRows[] = {
    // The noise-level tracker's ratio of energy to floor (record 21).
    {"noise-level tracker", 0, 0,
     [](const rorira_v2_data_t& d, const Bytes&) {
       return double(static_cast<const vpb_nsctl_state_t*>(d.nsFrame)->vad_ratio);
     },
     [](double v) { return v > 0; }, [](double v) { return v == 0; }},
    // The faster smoothed magnitude spectrum.
    {"power smoothing", 12, 6,
     [](const rorira_v2_data_t& d, const Bytes&) { return MaxOf(Main(d).ps_s1, 1, 129); },
     [](double v) { return v > 0; }, [](double v) { return v == 0; }},
    // The noise-floor ceiling (mean plus deviation).
    {"noise-floor tracking", 12, 9,
     [](const rorira_v2_data_t& d, const Bytes&) { return MaxOf(Main(d).nf_level, 1, 129); },
     [](double v) { return v > 0; }, [](double v) { return v == 0; }},
    // The bins the secondary gain holds at -12 dB or less in the noise.
    {"secondary gain", 12, 12,
     [](const rorira_v2_data_t&, const Bytes& r26) {
       double n = 0;
       for (int32_t k = 1; k < 129; ++k) n += Gain(r26, k) <= 4096 ? 1 : 0;
       return n;
     },
     [](double v) { return v > 100; }, [](double v) { return v == 0; }},
    // The lowest final gain of bins 1 .. N - 1 (N = 11): the floor g = 512
    // drawn towards one half is 0.95 x 512 + 819 = 1305.
    {"low bins towards one half", 12, 26,
     [](const rorira_v2_data_t&, const Bytes& r26) { return MinGain(r26, 1, 11); },
     [](double v) { return v >= 1305; }, [](double v) { return v < 1305; }},
    // The spread of the shaped gains inside the 19 bands (the sum of each
    // band's largest less its smallest): none once each band carries one
    // value.
    {"band smoothing", 12, 31,
     [](const rorira_v2_data_t& d, const Bytes&) {
       const auto& sh = Ns(d).shape;
       const auto& b = Ns(d).set.bands;
       double spread = 0;
       for (int i = 0; i < 19; ++i) {
         spread +=
             MaxOf(sh.x, b.e[i], b.e[i + 1]) - *std::min_element(sh.x + b.e[i], sh.x + b.e[i + 1]);
       }
       return spread;
     },
     [](double v) { return v == 0; }, [](double v) { return v > 0; }},
    // The lowest final gain from bin 32 on: at least g x (4096 + o) / 4096 =
    // 1024 above 8 kHz.
    {"gain taper", 20, 13,
     [](const rorira_v2_data_t&, const Bytes& r26) { return MinGain(r26, 32, 129); },
     [](double v) { return v >= 1024; }, [](double v) { return v < 1024; }},
    // The minima-controlled noise's magnitudes.
    {"minima-controlled noise", 20, 14,
     [](const rorira_v2_data_t& d, const Bytes&) { return MaxOf(Main(d).ns_mcra_mag, 1, 129); },
     [](double v) { return v > 0; }, [](double v) { return v == 0; }},
};

TEST_F(RoriraFrame, EachSuppressorSwitchRunsItsStage) {
  const int32_t rate = 16000, n = 3 * rate, voiced_end = 2 * rate;
  Samples clean = kit::Speech(n, rate, 71);
  std::fill(clean.begin() + voiced_end, clean.end(), 0);
  const double voiced_rms = std::pow(10.0, kit::RmsDb(clean, 0, voiced_end) / 20) * 32768;
  const Samples noise = kit::WhiteNoise16(n, voiced_rms / 10, 72);
  Samples near(n);
  for (int32_t i = 0; i < n; ++i) near[i] = kit::Clip(double(clean[i]) + noise[i]);
  for (const SwitchRow& row : kSwitchRows) {
    double figure[2] = {0, 0};
    for (int on : {0, 1}) {
      SetUp();
      Bytes r17 = Get(18, 92);
      ASSERT_EQ(status, 0);
      if (row.byte == 20) {
        const uint16_t b = static_cast<uint16_t>(HalfAt(r17, 20));
        PutHalf(r17, 20,
                static_cast<int16_t>(on != 0 ? b | (1u << row.bit) : b & ~(1u << row.bit)));
      } else {
        const uint32_t w = WordAt(r17, row.byte);
        PutWord(r17, row.byte, on != 0 ? w | (1u << row.bit) : w & ~(1u << row.bit));
      }
      ASSERT_EQ(Set(17, r17), 0);
      Protocol(rate, 1);
      std::vector<Samples> out;
      ASSERT_EQ(Run(near, nullptr, &out, 1), 0);
      const Bytes r26 = Get(26);
      ASSERT_EQ(r26.size(), 4u + 2 * 129);
      figure[on] = row.figure(*reinterpret_cast<const rorira_v2_data_t*>(data_.data()), r26);
    }
    std::printf("%-26s set %8.0f, clear %8.0f\n", row.stage, figure[1], figure[0]);
    EXPECT_TRUE(row.on(figure[1])) << row.stage << ": " << figure[1];
    EXPECT_TRUE(row.off(figure[0])) << row.stage << ": " << figure[0];
  }
}

// The spectrum-copy word of record 11 with bit 16: output 0 carries the
// spectrum kept as it entered noise suppression (bit 7), so with echo
// control, suppression, post-filter, comfort noise and level control on it
// equals the output of the same scene with only echo control; at 48 kHz bit 9
// keeps the bands above the two lowest at unity as well. Without bit 16 the
// stages change the output. The copy is laid out only with bit 7 or 8 and
// noise suppression.
TEST_F(RoriraFrame, SpectrumCopyReplacesTheProcessedSpectrum) {
  const struct {
    uint32_t rate, features, copy;
  } cases[] = {
      {16000, (1u << 3) | (1u << 8) | (1u << 9) | (1u << 23), (1u << 7) | (1u << 16)},
      {48000, (1u << 3) | (1u << 23), (1u << 7) | (1u << 9) | (1u << 16)},
  };
  for (const auto& c : cases) {
    const kit::FarEcho scene = kit::EchoScene(static_cast<int32_t>(c.rate));
    // Output 0 and the data size with record 11's feature and copy words.
    auto run = [&](uint32_t features, uint32_t copy, std::vector<Samples>* out) {
      SetUp();
      Bytes r11 = Get(12, 16);
      PutWord(r11, 0, features);
      PutWord(r11, 12, copy);
      EXPECT_EQ(Set(11, r11), 0);
      Protocol(c.rate, 3, 2);
      EXPECT_EQ(Run(scene.mic, &scene.far, out), 0);
      return static_cast<uint32_t>(data_.size());
    };
    std::vector<Samples> plain, kept, processed;
    const uint32_t plain_size = run(1u << 3, 0, &plain);
    const uint32_t kept_size = run(c.features, c.copy, &kept);
    const uint32_t processed_size = run(c.features, c.copy & ~(1u << 16), &processed);
    EXPECT_EQ(kept[0], plain[0]) << c.rate;
    EXPECT_EQ(kept[2], plain[2]) << c.rate;  // the LEC output as before
    EXPECT_NE(processed[0], plain[0]) << c.rate;
    EXPECT_EQ(kept_size, processed_size) << c.rate;
    // Bit 16 alone keeps no copy, nor does bit 7 without noise suppression.
    std::vector<Samples> out;
    EXPECT_EQ(run(c.features, 1u << 16, &out) + 528u, kept_size) << c.rate;
    EXPECT_EQ(run(1u << 3, c.copy, &out), plain_size) << c.rate;
  }
}

// With bit 8 (which wins over bit 7), or with neither, the override takes the
// second channel's spectrum, which one microphone never fills: output 0 is
// silent, the LEC output still carries the canceller's signal.
TEST_F(RoriraFrame, SpectrumCopyOfTheSecondChannelIsSilent) {
  const kit::FarEcho scene = kit::EchoScene(16000);
  for (uint32_t copy : {(1u << 7) | (1u << 8) | (1u << 16), (1u << 8) | (1u << 16), 1u << 16}) {
    SetUp();
    Bytes r11 = Get(12, 16);
    PutWord(r11, 12, copy);
    ASSERT_EQ(Set(11, r11), 0);
    Protocol(16000, 3, 2);
    std::vector<Samples> out;
    ASSERT_EQ(Run(scene.mic, &scene.far, &out), 0);
    for (int16_t v : out[0]) ASSERT_EQ(v, 0) << copy;
    EXPECT_GT(kit::RmsDb(out[2], 0, scene.far_only), -40.0) << copy;
  }
}

TEST_F(RoriraFrame, MonitorRecordSizes) {
  // Record 22 with echo control off: the header alone, no entry.
  ASSERT_EQ(SetWord(0x1009, 2), 0);
  Protocol(16000);
  EXPECT_EQ(WordAt(Get(0x2001), 0), 16u);
  Bytes r22 = Get(22);
  ASSERT_EQ(r22.size(), 16u);
  EXPECT_EQ(HalfAt(r22, 12), 0);
  EXPECT_EQ(WordAt(Get(0x2005), 0), 4u);
  // Record 26 at 8 kHz: 65 bins.
  SetUp();
  Protocol(8000);
  EXPECT_EQ(WordAt(Get(0x2010), 0), 134u);
  const Bytes r26 = Get(26);
  ASSERT_EQ(r26.size(), 134u);
  EXPECT_EQ(HalfAt(r26, 0), 65);
  EXPECT_EQ(WordAt(Get(0x2001), 0), 36u);
  // Record 0x1013 at 16 kHz with filters of 400 and 200 taps.
  SetUp();
  Bytes r13 = Get(14, 104);
  ASSERT_EQ(status, 0);
  PutHalf(r13, 8, 400);
  PutHalf(r13, 46, 200);
  ASSERT_EQ(Set(13, r13), 0);
  Protocol(16000);
  EXPECT_EQ(WordAt(Get(0x2005), 0), 2412u);
  EXPECT_EQ(WordAt(Get(0x2001), 0), 56u);
  const Bytes filters = Get(0x1013, 4096);
  ASSERT_EQ(filters.size(), 2412u);
  EXPECT_EQ(HalfAt(filters, 0), 2);
  EXPECT_EQ(HalfAt(filters, 4), 400);
  EXPECT_EQ(HalfAt(filters, 4 + 4 + 1600), 200);
  Get(0x1013, 2411);
  EXPECT_EQ(status, 3);
  const struct {
    uint32_t query, pid, size;
  } fixed[] = {{0x2000, 21, 24},
               {0x2002, 23, 640},
               {0x2003, 0x1012, 12},
               {0x2004, 0x1014, 52},
               {0x2011, 0x1022, 24}};
  for (const auto& f : fixed) {
    EXPECT_EQ(WordAt(Get(f.query), 0), f.size) << f.query;
    EXPECT_EQ(Get(f.pid).size(), f.size) << f.pid;
    Get(f.pid, f.size - 1);
    EXPECT_EQ(status, 3) << f.pid;
  }
}

}  // namespace
