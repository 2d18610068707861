// Runs the voice test-kit echo scenes (and the double-talk scene when the
// rendered speech is there) through this tree's echo cancellers and
// two peers, prints ERLE side by side and writes, into the output folder,
// erle_<scene>.tsv (ERLE per half second) and <scene>_{mic,ours,speex,webrtc}.wav.
//
//   voice_echo_peers OUT_DIR
#include <speex/speex_echo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "voice/vx_peers_common.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vx_fixed.h"

namespace {

namespace kit = vx::kit;
using vx::peers::kFrame;
using vx::peers::kRate;
using vx::peers::Write;

// The runners step through mic and read far at the same offsets, so far must cover every whole
// frame of mic. The summary window runs from the start of second `from` up to, but not including,
// second `to`.
struct Scene {
  std::string name;
  std::vector<int16_t> far, mic;
  int32_t from, to;  // seconds of the summary ERLE
};

std::vector<Scene> Scenes() {
  std::vector<Scene> out;
  const int32_t n = 10 * kRate;
  // This one echo path serves the first three scenes and the first 10 s of the path change, so
  // their figures differ by signal and not by room.
  const std::vector<double> h = kit::DecayingResponse(512, 7, 0.3);
  {
    const std::vector<int16_t> far = kit::WhiteNoise16(n, 3000, 3);
    // The summary starts at 5 s, which leaves the cancellers the first half of the scene to
    // converge.
    out.push_back({"noise", far, kit::AddNoiseBelow(kit::Convolve(far, h), 30, 9), 5, 10});
  }
  {
    const std::vector<int16_t> far = kit::Speech(n, kRate, 3);
    out.push_back({"speech", far, kit::AddNoiseBelow(kit::Convolve(far, h), 30, 9), 5, 10});
  }
  {
    std::vector<int16_t> far = kit::Speech(n, kRate, 3);
    // The last second repeats second 4 to 5 of the far signal, ahead of the near talker at 6 to 8
    // s. The copy has to come before the convolution, or the echo in the measured second would not
    // belong to the far signal the cancellers get.
    std::copy(far.begin() + 4 * kRate, far.begin() + 5 * kRate, far.begin() + 9 * kRate);
    const std::vector<int16_t> echo = kit::Convolve(far, h);
    std::vector<int16_t> mic = kit::AddNoiseBelow(echo, 30, 9);
    const std::vector<int16_t> near = kit::Speech(n, kRate, 11);
    double pe = 0, pn = 0;
    for (int32_t i = 6 * kRate; i < 8 * kRate; ++i) {
      pe += (double)echo[i] * echo[i];
      pn += (double)near[i] * near[i];
    }
    // The gain gives the near talker the energy of the echo over the same two seconds: if pe is
    // four times pn, g is 2. The sum can pass 16 bits, hence the clip below.
    const double g = std::sqrt(pe / pn);
    for (int32_t i = 6 * kRate; i < 8 * kRate; ++i) mic[i] = kit::Clip(mic[i] + g * near[i]);
    out.push_back({"doubletalk", far, mic, 9, 10});
  }
  {
    const int32_t m = 14 * kRate;
    const std::vector<int16_t> far = kit::Speech(m, kRate, 5);
    const std::vector<int16_t> e1 = kit::Convolve(far, h);
    const std::vector<int16_t> e2 = kit::Convolve(far, kit::DecayingResponse(512, 21, 0.3));
    // Both echoes are computed over the whole far signal and joined at 10 s, so the second path
    // already carries its response to the samples before the switch and does not start from
    // silence. The summary covers the third second after the change.
    std::vector<int16_t> echo(e1.begin(), e1.begin() + 10 * kRate);
    echo.insert(echo.end(), e2.begin() + 10 * kRate, e2.end());
    out.push_back({"pathchange", far, kit::AddNoiseBelow(echo, 30, 9), 12, 13});
  }
  // The kit's double-talk scene (read speech, a clipping loudspeaker, a room
  // of RT60 250 ms behind 20 ms, pink noise and babble) at 5 and 15 dB SNR:
  // ERLE over the far-only part after 2 s.
  for (const kit::DoubleTalk& d : kit::DoubleTalkScenes(kRate, {5.0, 15.0})) {
    // The SNR is cut to a whole number for the name, so 5.0 gives dt5db. The name also goes into
    // the output file names and has to stay unique among the scenes.
    out.push_back({"dt" + std::to_string(static_cast<int>(d.snr_db)) + "db", d.far, d.mic, 2, 4});
  }
  return out;
}

// Runs the time-domain canceller and, with with_fd, feeds its output to the frequency-domain
// filter, so the ours_fd column shows both stages in series. State is local, so each call starts
// unadapted.
std::vector<int16_t> RunOurs(const Scene& s, bool with_fd) {
  vpb_lec_cfg_t cfg;
  vpb_lec_default_cfg(&cfg, 640);
  // The call with a null state only yields the size in bytes; the second call, with the same
  // arguments, sets up the memory. Words of 64 bits keep the state aligned, and the extra one
  // covers the remainder of the division.
  const int32_t size = vpb_lec_init(&cfg, nullptr, 1, 1, 0, 1, 0, 2, kFrame, 0);
  std::vector<uint64_t> mem((size_t)size / 8 + 1);
  auto* st = (vpb_lec_state_t*)mem.data();
  vpb_lec_init(&cfg, st, 1, 1, 0, 1, 0, 2, kFrame, 0);
  // The canceller works in place on this copy of the microphone signal. Samples after the last
  // whole frame therefore stay as recorded.
  std::vector<int16_t> out = s.mic, scratch(161);
  for (size_t at = 0; at + kFrame <= out.size(); at += kFrame) {
    vpb_lec_frame_t mf = {1, 1, kFrame, {out.data() + at}};
    vpb_lec_frame_t rf = {0, 1, kFrame, {const_cast<int16_t*>(s.far.data() + at)}};
    vpb_lec_process(&cfg, st, &mf, &rf, 0, 0, scratch.data());
  }
  if (!with_fd) return out;
  // The frequency-domain filter on 257 bins (N = 512) after it.
  constexpr int32_t kBins = 257;
  vpb_fdaf_cfg_t fc;
  vpb_fdaf_default_cfg(&fc);
  const int32_t fsize = vpb_fdaf_init(&fc, nullptr, 1, 1, kBins, kBins);
  std::vector<uint64_t> fmem((size_t)fsize / 8 + 1, 0);
  auto* fs = (vpb_fdaf_state_t*)fmem.data();
  vpb_fdaf_init(&fc, fs, 1, 1, kBins, kBins);
  std::vector<int16_t> hf(512, 0), hm(512, 0), y(out.size(), 0);
  std::vector<int32_t> spec(2 * kBins), sa(VPB_ANALYSIS_SCRATCH_WORDS),
      ss(VPB_SYNTHESIS_SCRATCH_WORDS);
  std::vector<int32_t> ola(512, 0), fx(kBins), fp(kBins), mx(kBins), mp(kBins), est(kBins);
  std::vector<uint8_t> work(20 * kBins);
  // Keeps a separate history for each signal, since it carries samples from frame to frame; spec
  // and sa are refilled on each call and can be shared. Real and imaginary parts are packed into
  // one word per bin, and the returned exponent is needed to read their scale.
  auto analyse = [&](std::vector<int16_t>& hist, const int16_t* x, std::vector<int32_t>& packed) {
    int16_t e = 0;
    vpb_frame_analysis(hist.data(), x, kFrame, spec.data(), &e, 512, 1, sa.data());
    for (int32_t b = 0; b < kBins; ++b) packed[b] = vx_pack_q15x2(spec[2 * b], spec[2 * b + 1]);
    return e;
  };
  for (size_t at = 0; at + kFrame <= out.size(); at += kFrame) {
    const int16_t ef = analyse(hf, s.far.data() + at, fx);
    int16_t em = analyse(hm, out.data() + at, mx);
    vx_cpow16_q31(fx.data(), fp.data(), kBins);
    vx_cpow16_q31(mx.data(), mp.data(), kBins);
    int32_t* sp[1] = {mx.data()};
    const int32_t* pw[1] = {mp.data()};
    int32_t* es[1] = {est.data()};
    int16_t ee = 0;
    // The far and microphone spectra and their powers must be ready here. The result is read back
    // from mx, the buffer that held the input, and em goes in by address because synthesis needs
    // the exponent that belongs to that result.
    vpb_fdaf_process(&fc, fs, work.data(), (int32_t)work.size(), fx.data(), fp.data(), ef, sp, pw,
                     &em, es, &ee, 1, 0);
    vpb_frame_synthesis(ola.data(), mx.data(), em, y.data() + at, kFrame, 512, 1, ss.data());
  }
  // The framing delays by its overlap (160 samples): realign with the mic.
  std::vector<int16_t> aligned(out.size(), 0);
  // Output sample 0 comes from y[160]. The last 160 samples have no source and stay zero.
  for (size_t i = 0; i + 160 < y.size(); ++i) aligned[i] = y[i + 160];
  return aligned;
}

// Uses a 512-sample echo tail and a fresh state per scene. The sampling rate has to be set because
// Speex assumes 8 kHz otherwise. The capture signal goes before the playback signal in the call,
// and a partial last frame is left as zeros.
std::vector<int16_t> RunSpeex(const Scene& s) {
  SpeexEchoState* st = speex_echo_state_init(kFrame, 512);
  int rate = kRate;
  speex_echo_ctl(st, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  std::vector<int16_t> out(s.mic.size(), 0);
  for (size_t at = 0; at + kFrame <= out.size(); at += kFrame) {
    speex_echo_cancellation(st, s.mic.data() + at, s.far.data() + at, out.data() + at);
  }
  speex_echo_state_destroy(st);
  return out;
}

std::vector<int16_t> RunWebrtc(const Scene& s) {
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create());
  // With drift compensation on, WebRTC would expect a drift value for each frame; both signals
  // here share one clock.
  apm->echo_cancellation()->enable_drift_compensation(false);
  apm->echo_cancellation()->Enable(true);
  return vx::peers::RunApm(*apm, s.mic, &s.far);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: voice_echo_peers OUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::printf("%-11s %-8s %9s %9s %9s %9s\n", "scene", "seconds", "ours_td", "ours_fd", "speex",
              "webrtc");
  for (const Scene& s : Scenes()) {
    // The order here is the column order of the table and the printout, and the indices 1 to 3
    // below pick the WAV files by it.
    const std::vector<int16_t> outs[4] = {RunOurs(s, false), RunOurs(s, true), RunSpeex(s),
                                          RunWebrtc(s)};
    std::FILE* f = std::fopen((dir + "/erle_" + s.name + ".tsv").c_str(), "w");
    if (f == nullptr) {
      std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
      return 1;
    }
    std::fprintf(f, "time\tours_td\tours_fd\tspeex\twebrtc\n");
    const int32_t half = kRate / 2;
    // Each row is stamped with the end of its half second, so the first reads 0.5. An incomplete
    // last half second is dropped.
    for (int32_t at = 0; at + half <= (int32_t)s.mic.size(); at += half) {
      std::fprintf(f, "%.1f", (at + half) / (double)kRate);
      for (const auto& o : outs) std::fprintf(f, "\t%.2f", kit::ErleDb(s.mic, o, at, at + half));
      std::fprintf(f, "\n");
    }
    std::fclose(f);
    std::printf("%-11s %3d-%-4d", s.name.c_str(), s.from, s.to);
    for (const auto& o : outs) {
      std::printf(" %9.1f", kit::ErleDb(s.mic, o, s.from * kRate, s.to * kRate));
    }
    std::printf("\n");
    Write(dir + "/" + s.name + "_mic.wav", s.mic);
    // This is the output of both stages; the time-domain stage alone appears only in the ERLE
    // figures.
    Write(dir + "/" + s.name + "_ours.wav", outs[1]);
    Write(dir + "/" + s.name + "_speex.wav", outs[2]);
    Write(dir + "/" + s.name + "_webrtc.wav", outs[3]);
  }
  return 0;
}
