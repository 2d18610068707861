// Runs the voice suppression and level-control scenes through this tree's
// blocks and two peers, prints the measures side by side and writes, into the
// output folder, ns_<scene>_{mix,ours,chain,speex,webrtc}.wav (ours: the
// test suppressor; chain: the multi-microphone suppression chain on one
// channel), ns_<scene>_chain_gain.tsv (its per-bin gains, a row a frame),
// agc_{in,ours,speex,webrtc}.wav and agc_level.tsv (speech level per half
// second).
//
//   voice_suppress_peers OUT_DIR
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chain_suppressor.h"
#include "voice/vx_peers_common.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_test_suppressor.h"
#include "voice/vx_voice_scenes.h"
#include "vpb_level.h"

namespace {

namespace kit = vx::kit;
using vx::peers::kFrame;
using vx::peers::kRate;
using vx::peers::Write;

// Speex's preprocessor on 10 ms frames: denoise, or its gain control (which
// takes its speech probability from the denoiser, so both run) aiming at
// `agc_level` on its own loudness scale.
std::vector<int16_t> RunSpeex(const std::vector<int16_t>& x, bool agc, float agc_level = 0) {
  SpeexPreprocessState* st = speex_preprocess_state_init(kFrame, kRate);
  int on = 1, off = 0;
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &on);
  on = agc ? 1 : 0;
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC, &on);
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_VAD, &off);
  speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  if (agc) speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC_LEVEL, &agc_level);
  std::vector<int16_t> out = x;
  for (size_t at = 0; at + kFrame <= out.size(); at += kFrame) {
    speex_preprocess_run(st, out.data() + at);
  }
  speex_preprocess_state_destroy(st);
  return out;
}

std::vector<int16_t> RunWebrtcNs(const std::vector<int16_t>& x) {
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
  apm->noise_suppression()->Enable(true);
  return vx::peers::RunApm(*apm, x);
}

std::vector<int16_t> RunWebrtcAgc(const std::vector<int16_t>& x) {
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
  apm->gain_control()->set_target_level_dbfs(20);
  apm->gain_control()->set_compression_gain_db(20);
  apm->gain_control()->enable_limiter(true);
  apm->gain_control()->Enable(true);
  return vx::peers::RunApm(*apm, x);
}

// The level-and-ratio estimator's energy gain (e8 fraction bits) on each
// 10 ms frame, applied to that frame as an amplitude gain.
std::vector<int16_t> RunOursAgc(const std::vector<int16_t>& x) {
  const vx_blk_cfg_t c = kit::SpeechLevelConfig();
  vx_blk_state_t st;
  vx_blk_init(&c, &st);
  std::vector<int16_t> out = x;
  for (int32_t k = 1; k * kFrame <= (int32_t)x.size(); ++k) {
    int16_t* f = out.data() + (k - 1) * kFrame;
    vx_blk_process(&c, &st, kit::FrameEnergyQ31(f, kFrame), 31, k);
    const double g = std::sqrt(std::ldexp((double)st.gain, -st.e8));
    for (int32_t i = 0; i < kFrame; ++i) f[i] = kit::Clip(f[i] * g);
  }
  return out;
}

// One row per 20 ms frame, one column per bin: the chain's gain_1 (Q14 as
// a fraction of one), for gnuplot's matrix image.
bool WriteGains(const std::string& name, const std::vector<std::vector<int16_t>>& gains) {
  std::FILE* f = std::fopen(name.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", name.c_str());
    return false;
  }
  for (const auto& row : gains) {
    for (size_t k = 0; k < row.size(); ++k) {
      std::fprintf(f, k == 0 ? "%.3f" : " %.3f", row[k] / 16384.0);
    }
    std::fprintf(f, "\n");
  }
  std::fclose(f);
  return true;
}

int Suppression(const std::string& dir) {
  const int32_t n = kRate * 16;
  struct Noise {
    const char* name;
    std::vector<double> noise;
  } noises[] = {{"white", kit::WhiteNoise(n, 11)}, {"babble", kit::Babble(n, kRate, 12)}};
  std::printf("noise suppression, read speech at 5 dB SNR, 16 kHz\n");
  std::printf("%-7s %-7s %7s %13s %13s %8s %10s\n", "noise", "who", "delay", "noise_down_dB",
              "speech_vs_dB", "clipped", "shape_dB");
  for (const Noise& c : noises) {
    const kit::NoisySpeech scene = kit::NoisySpeechScene(c.noise);
    if (scene.mix.size() < (size_t)kRate * 3) {
      std::fprintf(stderr, "no rendered speech (build voice_speech_files)\n");
      return 1;
    }
    kit::TestSuppressor ours;
    std::vector<std::vector<int16_t>> chain_gains;
    const struct {
      const char* who;
      std::vector<int16_t> out;
    } runs[] = {{"ours", ours.Process(scene.mix)},
                {"chain", vx::peers::RunChain(scene.mix, &chain_gains)},
                {"speex", RunSpeex(scene.mix, false)},
                {"webrtc", RunWebrtcNs(scene.mix)}};
    Write(dir + "/ns_" + c.name + "_mix.wav", scene.mix);
    if (!WriteGains(dir + "/ns_" + c.name + "_chain_gain.tsv", chain_gains)) return 1;
    for (const auto& r : runs) {
      const int32_t delay = kit::DelayByXcorr(scene.mix, r.out, 400);
      const kit::SuppressionMeasure m = kit::MeasureSuppression(scene, r.out, delay);
      std::printf("%-7s %-7s %7d %13.1f %+13.1f %8d %10.1f\n", c.name, r.who, (int)delay,
                  m.noise_drop_db, m.speech_diff_db, (int)m.clipped, m.shape_db);
      Write(dir + "/ns_" + c.name + "_" + r.who + ".wav", r.out);
    }
  }
  return 0;
}

// Speex's gain-control level is on its own loudness scale: the one of a few
// that brings this scene nearest the target.
float SpeexLevelNearTarget(const std::vector<int16_t>& in, double target_db) {
  float best = 8000.0f;
  double miss = 1e9;
  for (float level : {4000.0f, 8000.0f, 12000.0f, 16000.0f, 24000.0f, 32000.0f}) {
    const double reached =
        kit::ActiveLevelDb(in, RunSpeex(in, true, level), 3 * kRate, (int32_t)in.size());
    if (std::fabs(reached - target_db) < miss) miss = std::fabs(reached - target_db), best = level;
  }
  return best;
}

int LevelControl(const std::string& dir) {
  const std::vector<int16_t> in = kit::QuietSpeech();
  const int32_t len = (int32_t)in.size();
  const float speex_level = SpeexLevelNearTarget(in, -20.0);
  const struct {
    const char* who;
    std::vector<int16_t> out;
  } runs[] = {{"in", in},
              {"ours", RunOursAgc(in)},
              {"speex", RunSpeex(in, true, speex_level)},
              {"webrtc", RunWebrtcAgc(in)}};
  std::FILE* f = std::fopen((dir + "/agc_level.tsv").c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
    return 1;
  }
  const int32_t half = kRate / 2;
  std::fprintf(f, "time");
  for (const auto& r : runs) std::fprintf(f, "\t%s", r.who);
  std::fprintf(f, "\n");
  for (int32_t at = 0; at + half <= len; at += half) {
    std::fprintf(f, "%.1f", (at + half) / (double)kRate);
    for (const auto& r : runs)
      std::fprintf(f, "\t%.2f", kit::ActiveLevelDb(in, r.out, at, at + half));
    std::fprintf(f, "\n");
  }
  std::fclose(f);
  const double in_db = kit::ActiveLevelDb(in, in, 3 * kRate, len);
  std::printf(
      "\nlevel control, read speech at -30 dBFS (active speech %.1f dBFS over 3-6 s), "
      "target -20 dBFS, speex level %.0f\n",
      in_db, speex_level);
  std::printf("%-7s %16s %9s %11s %10s\n", "who", "level_3-6s_dBFS", "gain_dB", "reached_s",
              "spread_dB");
  for (const auto& r : runs) {
    if (std::string(r.who) == "in") continue;
    const double gain = kit::ActiveLevelDb(in, r.out, 3 * kRate, len) - in_db;
    // Reached: the first half second within 2 dB of the level over 3-6 s;
    // spread: range of the half-second gains over 3-6 s.
    double first = -1, lo = 1e9, hi = -1e9;
    for (int32_t at = 0; at + half <= len; at += half) {
      const double in_w = kit::ActiveLevelDb(in, in, at, at + half);
      if (in_w < -150) continue;
      const double g = kit::ActiveLevelDb(in, r.out, at, at + half) - in_w;
      if (first < 0 && std::fabs(g - gain) <= 2.0) first = (at + half) / (double)kRate;
      if (at >= 3 * kRate) lo = std::min(lo, g), hi = std::max(hi, g);
    }
    std::printf("%-7s %16.1f %+9.1f %11.1f %10.1f\n", r.who, gain + in_db, gain, first, hi - lo);
    Write(dir + "/agc_" + r.who + ".wav", r.out);
  }
  Write(dir + "/agc_in.wav", in);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: voice_suppress_peers OUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (int rc = Suppression(dir)) return rc;
  return LevelControl(dir);
}
