// The shared suppression, level-control and echo scenes and their measures.
#include "voice/vx_voice_scenes.h"

#include <algorithm>
#include <cmath>

#include "vpb_nr_chain.h"

namespace vx::kit {

namespace {

// Builds scenes whose clean parts are known and scores a module's output against them. A test
// makes a scene, runs its module on the mix or microphone signal, and hands the output back with
// the module's delay. The suppression and double-talk measures use the clean speech to sort 20 ms
// segments: those 40 dB under its peak count as noise, those within 15 dB as speech, and those
// between are left out. Scenes from rendered speech depend on those files being readable, so
// callers check the sizes they get.
constexpr int32_t kSeg = 320;  // 20 ms

// The window and the DFT's twiddles of a kSeg-point segment, made once.
struct SegmentTables {
  double window[kSeg];
  double cos[kSeg], sin[kSeg];  // of 2 pi k / kSeg
};
const SegmentTables& Tables() {
  // A local static is built on the first call and shared afterwards; the language makes that first
  // call run once even with several threads.
  static const SegmentTables t = [] {
    SegmentTables m;
    for (int32_t i = 0; i < kSeg; ++i) {
      // The half-sample offset makes the window symmetric and keeps both ends just above zero.
      m.window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kSeg);
      m.cos[i] = std::cos(2 * M_PI * i / kSeg);
      m.sin[i] = std::sin(2 * M_PI * i / kSeg);
    }
    return m;
  }();
  return t;
}

// Power of x[at .. at + kSeg) in the DFT bins of [lo, hi) Hz (kSeg-point).
double BandPower(const std::vector<int16_t>& x, int32_t at, double lo, double hi) {
  const SegmentTables& t = Tables();
  double sum = 0;
  // Bins are 16000 / 320 = 50 Hz apart, so this holds for 16 kHz signals only. The upper edge is
  // excluded, so neighbouring bands do not share a bin: 150 to 208 Hz takes bins 3 and 4, and the
  // next band starts at 5.
  for (int32_t b = (int32_t)std::ceil(lo / 50.0); b < hi / 50.0; ++b) {
    double re = 0, im = 0;
    for (int32_t i = 0; i < kSeg; ++i) {
      const double v = t.window[i] * x[at + i];
      // The twiddles repeat every kSeg steps, so the remainder finds the exact table entry.
      const int32_t k = (b * i) % kSeg;
      re += v * t.cos[k];
      im -= v * t.sin[k];
    }
    sum += re * re + im * im;
  }
  return sum;
}

}  // namespace

NoisySpeech NoisySpeechScene(const std::vector<double>& noise, double snr_db) {
  const std::vector<int16_t> speech = RenderedSpeech("male", 16000);
  // Lead-in of noise alone so that noise floors settle before the sentence.
  std::vector<int16_t> padded(16000 * 2, 0);
  padded.insert(padded.end(), speech.begin(), speech.end());
  // The SNR is set over the whole length, silent lead-in included. With 2 s of lead-in and 8 s of
  // speech, the sentence itself stands about 1 dB above snr_db. The noise must be as long as the
  // padded speech, or the end is cut.
  Mix mix = MixAtSnr(padded, noise, snr_db);
  return {std::move(mix.mix), std::move(mix.speech)};
}

SuppressionMeasure MeasureSuppression(const NoisySpeech& scene, const std::vector<int16_t>& out,
                                      int32_t delay) {
  double peak = -200;
  std::vector<double> clean_db;
  for (size_t at = 0; at + kSeg <= scene.clean.size(); at += kSeg) {
    double p = 0;
    for (int32_t i = 0; i < kSeg; ++i) p += scene.clean[at + i] * scene.clean[at + i];
    // The small term gives the silent lead-in -200 dB, so it lands among the noise segments.
    clean_db.push_back(10 * std::log10(p / kSeg / (32768.0 * 32768.0) + 1e-20));
    peak = std::max(peak, clean_db.back());
  }
  constexpr int kBands = 12;
  std::vector<double> in_band(kBands, 0.0), out_band(kBands, 0.0);
  // Band edges in equal ratios from 150 to 7500 Hz, each 1.385 times the one before.
  auto edge = [](int b) { return 150.0 * std::pow(7500.0 / 150.0, b / (double)kBands); };
  double in_noise = 0, out_noise = 0, clean_sp = 0, out_sp = 0;
  SuppressionMeasure m;
  const size_t skip = 16000 / kSeg;  // the first second: floors settling
  for (size_t i = skip; i < clean_db.size(); ++i) {
    const int32_t at = (int32_t)(i * kSeg);
    // The output lags by delay, so the last segments may have no complete counterpart in it.
    if (at + delay + kSeg > (int32_t)out.size()) break;
    const double o = RmsDb(out, at + delay, at + delay + kSeg);
    // With a peak of -20 dB, segments under -60 count as noise and those over -35 as speech.
    // Between the two, weak speech and noise would blur both averages.
    if (clean_db[i] < peak - 40) {
      in_noise += RmsDb(scene.mix, at, at + kSeg), out_noise += o, ++m.noise_segments;
      for (int b = 0; b < kBands; ++b) {
        in_band[b] += BandPower(scene.mix, at, edge(b), edge(b + 1));
        out_band[b] += BandPower(out, at + delay, edge(b), edge(b + 1));
      }
    } else if (clean_db[i] > peak - 15) {
      clean_sp += clean_db[i], out_sp += o, ++m.speech_segments;
    }
  }
  if (m.noise_segments > 0) m.noise_drop_db = (in_noise - out_noise) / m.noise_segments;
  if (m.speech_segments > 0) m.speech_diff_db = (out_sp - clean_sp) / m.speech_segments;
  // Counts samples at either 16-bit limit over the whole output, settling time included.
  for (int16_t v : out) m.clipped += (v == 32767 || v == -32768);
  std::vector<double> ratio_db(kBands);
  double mean_db = 0;
  for (int b = 0; b < kBands; ++b) {
    ratio_db[b] = 10 * std::log10((out_band[b] + 1e-9) / (in_band[b] + 1e-9));
    mean_db += ratio_db[b] / kBands;
  }
  // Taking off the mean leaves the shape alone: equal reduction in all bands scores 0. Eleven
  // bands at -12 dB and one at -6 have a mean of -11.5 and score 5.5.
  for (double r : ratio_db) m.shape_db = std::max(m.shape_db, std::fabs(r - mean_db));
  return m;
}

FarEcho EchoScene(int32_t rate) {
  FarEcho s;
  s.rate = rate;
  s.far_only = 5 * rate;
  s.total = 8 * rate;
  s.far = Voiced(s.far_only, rate, 31);
  // The far end falls silent after 5 s, so once the short echo tail has passed the microphone
  // holds noise alone.
  s.far.resize(s.total, 0);
  // The response lasts 25 ms, 400 taps at 16 kHz.
  const std::vector<int16_t> echo = Convolve(s.far, DecayingResponse(rate / 40, 32, 0.4));
  const double noise_rms = 0.03 * 2000;  // about 30 dB under the echo
  const std::vector<int16_t> noise = WhiteNoise16(s.total, noise_rms, 33);
  s.mic.resize(s.total);
  for (int32_t i = 0; i < s.total; ++i) s.mic[i] = Clip(double(echo[i]) + noise[i]);
  return s;
}

namespace {

double Rms(const std::vector<double>& x, int32_t from, int32_t to) {
  double e = 0;
  for (int32_t i = from; i < to; ++i) e += x[i] * x[i];
  // An empty range divides by 1 and gives 0.
  return std::sqrt(e / std::max(to - from, 1));
}

}  // namespace

// Makes one scene per SNR. Speech, echo and noise are made once, so the scenes differ only in
// noise level and in the final scaling.
std::vector<DoubleTalk> DoubleTalkScenes(int32_t rate, const std::vector<double>& snrs_db) {
  const std::vector<int16_t> far_speech = RenderedSpeech("female", rate);
  const std::vector<int16_t> near_speech = RenderedSpeech("male", rate);
  // Far end alone for 4 s, both until 7 s, then the near end alone until 10 s.
  const int32_t total = 10 * rate, near_start = 4 * rate, far_end = 7 * rate;
  // Speech too short for this plan, or none at all, gives no scenes; the copies below rely on
  // these lengths.
  if ((int32_t)far_speech.size() < far_end || (int32_t)near_speech.size() < total - near_start) {
    return {};
  }
  std::vector<int16_t> far(total, 0);
  std::copy(far_speech.begin(), far_speech.begin() + far_end, far.begin());
  // The loudspeaker clips at 70 % of the far speech's peak.
  int32_t peak = 1;
  // Widened first, because -32768 has no positive counterpart in 16 bits.
  for (int16_t v : far) peak = std::max<int32_t>(peak, std::abs((int32_t)v));
  const int16_t limit = (int16_t)(0.7 * peak);
  // Only the played copy is clipped. The scene's far signal stays unclipped, so the echo holds
  // distortion that a linear filter of the reference cannot reproduce.
  std::vector<int16_t> played(far);
  for (int16_t& v : played) v = std::clamp<int16_t>(v, (int16_t)-limit, limit);
  // RT60 of 250 ms: an amplitude time constant of 0.25 s / ln(1000).
  std::vector<double> h(rate / 50, 0.0);
  const std::vector<double> room = DecayingResponse(rate * 3 / 20, 41, 0.4, 0.25 * rate / 6.9078);
  // The room follows 20 ms of zeros, which act as a plain delay in front of the echo.
  h.insert(h.end(), room.begin(), room.end());
  const std::vector<int16_t> echo16 = Convolve(played, h);
  std::vector<double> near(total, 0.0), echo(total, 0.0);
  for (int32_t i = near_start; i < total; ++i) near[i] = near_speech[i - near_start];
  for (int32_t i = 0; i < total; ++i) echo[i] = echo16[i];
  const double near_rms = Rms(near, near_start, total);
  const double echo_rms = Rms(echo, 0, far_end);
  // Brings the echo's RMS while the far end plays to the near talker's RMS while that one speaks.
  for (double& v : echo) v *= near_rms / std::max(echo_rms, 1e-9);
  std::vector<double> noise = PinkNoise(total, 43);
  const std::vector<double> babble = Babble(total, rate, 44);
  // Both noises have an RMS of 1 and are independent, so their sum has about twice the power;
  // dividing by sqrt(2) brings it back to about 1.
  for (int32_t i = 0; i < total; ++i) noise[i] = (noise[i] + babble[i]) / std::sqrt(2.0);
  std::vector<DoubleTalk> scenes;
  for (double snr : snrs_db) {
    DoubleTalk s;
    s.rate = rate;
    s.near_start = near_start;
    s.far_end = far_end;
    s.total = total;
    s.snr_db = snr;
    s.far = far;
    const double noise_gain = near_rms * std::pow(10.0, -snr / 20);
    std::vector<double> mic(total);
    double top = 1;
    for (int32_t i = 0; i < total; ++i) {
      mic[i] = echo[i] + near[i] + noise_gain * noise[i];
      top = std::max(top, std::fabs(mic[i]));
    }
    // Everything down together when the sum would clip.
    const double scale = std::min(1.0, 32000.0 / top);
    s.mic.resize(total);
    s.near.resize(total);
    for (int32_t i = 0; i < total; ++i) {
      s.mic[i] = Clip(mic[i] * scale);
      // Takes the same scale as the microphone but stays unrounded, so it is the exact near-end
      // part of the mix.
      s.near[i] = near[i] * scale;
    }
    scenes.push_back(std::move(s));
  }
  return scenes;
}

// The far end plays alone for 7 s, with the near talker until 10 s and alone again until 12 s; the
// talker then has the last 6 s. Without long enough renders the times are set but the signals stay
// empty. fars may be at most 2, the number of voices listed.
RoomDoubleTalk RoomDoubleTalkScene(int32_t rate, int32_t mics, int32_t fars, bool far_noise) {
  RoomDoubleTalk s;
  s.rate = rate;
  s.near_from = 7 * rate;
  s.near_pause = 10 * rate;
  s.far_end = 12 * rate;
  s.total = 18 * rate;
  const char* far_voices[2] = {"female", "female_us"};
  const std::vector<int16_t> talker = RenderedSpeech("male", rate);
  if ((int32_t)talker.size() < 9 * rate) return s;
  std::vector<std::vector<double>> far(fars);
  for (int32_t f = 0; f < fars; ++f) {
    const std::vector<int16_t> v = RenderedSpeech(far_voices[f], rate);
    if ((int32_t)v.size() < s.far_end) return s;
    far[f].assign(s.total, 0.0);
    // The second far voice plays 4 dB lower, at a factor of 0.63.
    const double g = f == 0 ? 1.0 : std::pow(10.0, -4.0 / 20);
    for (int32_t i = 0; i < s.far_end; ++i) far[f][i] = g * v[i];
    if (far_noise) {
      const double rms = Rms(far[f], 0, s.far_end);
      const std::vector<double> pink = PinkNoise(s.far_end, 63 + (uint32_t)f);
      // Replaces the speech by pink noise of the same RMS; the speech is still needed to set that
      // level.
      for (int32_t i = 0; i < s.far_end; ++i) far[f][i] = rms * pink[i];
    }
  }
  // The talker's first 3 s in the double talk, the next 6 s alone.
  std::vector<int16_t> near(s.total, 0);
  for (int32_t i = s.near_from; i < s.near_pause; ++i) near[i] = talker[i - s.near_from];
  for (int32_t i = s.far_end; i < s.total; ++i) {
    // Goes on from where the double talk stopped, 3 s into the talker's speech, so no passage is
    // used twice.
    near[i] = talker[i - s.far_end + (s.near_pause - s.near_from)];
  }
  std::vector<std::pair<double, double>> at;
  // The microphones run away from the talker in steps of 1.5 cm, so the first hears the talker
  // first and each next one 0.7 samples later at 16 kHz.
  for (int32_t m = 0; m < mics; ++m) at.push_back({-0.015 * m, 0.0});
  const std::vector<std::vector<int16_t>> talk = OntoMics(near, rate, 0.0, at);
  // 512 taps from the loudspeaker to each microphone: 10 samples to the
  // direct sound, then a room decaying by 60 dB over the 512 taps.
  std::vector<std::vector<double>> echo(mics, std::vector<double>(s.total, 0.0));
  for (int32_t m = 0; m < mics; ++m) {
    for (int32_t f = 0; f < fars; ++f) {
      const std::vector<double> h =
          DecayingResponse(512, 61 + 7 * (uint32_t)m + 3 * (uint32_t)f, 0.4, 512 / 6.9078);
      // The far signals are zero from far_end on, so the echo has died out 512 samples later and
      // the rest can stay zero.
      for (int32_t i = 0; i < s.far_end + 512; ++i) {
        double acc = 0;
        for (int32_t k = 0; k < 512 && k <= i; ++k) acc += h[k] * far[f][i - k];
        echo[m][i] += acc;
      }
    }
  }
  std::vector<double> near0(talk[0].begin(), talk[0].end());
  // Averages the power of the two speaking stretches with equal weight and leaves out the pause,
  // which would pull the level down.
  const double near_rms = std::sqrt(
      0.5 * (Rms(near0, s.near_from, s.near_pause) * Rms(near0, s.near_from, s.near_pause) +
             Rms(near0, s.far_end, s.total) * Rms(near0, s.far_end, s.total)));
  // Puts the echo 10 dB above the talker at the first microphone. The others share this gain,
  // which keeps the level differences between them.
  const double echo_gain =
      std::pow(10.0, 10.0 / 20) * near_rms / std::max(Rms(echo[0], 0, s.far_end), 1e-9);
  const std::vector<std::vector<int16_t>> noise =
      DiffuseNoise(s.total, rate, at, 1000.0, 62, 16, true);
  double noise_rms = 0;
  for (int16_t v : noise[0]) noise_rms += (double)v * v;
  noise_rms = std::sqrt(noise_rms / s.total);
  // The noise level is measured again after its rounding, then set 10 dB under the talker.
  const double noise_gain = std::pow(10.0, -10.0 / 20) * near_rms / noise_rms;
  std::vector<std::vector<double>> mic(mics, std::vector<double>(s.total));
  double top = 1;
  for (int32_t m = 0; m < mics; ++m) {
    for (int32_t i = 0; i < s.total; ++i) {
      mic[m][i] = echo_gain * echo[m][i] + talk[m][i] + noise_gain * noise[m][i];
      top = std::max(top, std::fabs(mic[m][i]));
    }
  }
  // Everything down together when the sum would clip.
  const double scale = std::min(1.0, 30000.0 / top);
  s.mic.assign(mics, std::vector<int16_t>(s.total));
  for (int32_t m = 0; m < mics; ++m) {
    for (int32_t i = 0; i < s.total; ++i) s.mic[m][i] = Clip(mic[m][i] * scale);
  }
  s.far.assign(fars, std::vector<int16_t>(s.total));
  for (int32_t f = 0; f < fars; ++f) {
    for (int32_t i = 0; i < s.total; ++i) s.far[f][i] = Clip(far[f][i]);
  }
  s.echo.resize(s.total);
  s.near.resize(s.total);
  s.noise.resize(s.total);
  for (int32_t i = 0; i < s.total; ++i) {
    // The parts as the first microphone holds them, with the same gains and scale. Their sum is
    // that microphone's signal before rounding.
    s.echo[i] = echo_gain * echo[0][i] * scale;
    s.near[i] = talk[0][i] * scale;
    s.noise[i] = noise_gain * noise[0][i] * scale;
  }
  return s;
}

DoubleTalkMeasure MeasureDoubleTalk(const DoubleTalk& s, const std::vector<int16_t>& out,
                                    int32_t delay) {
  DoubleTalkMeasure m;
  // Starts at 2 s to give the canceller time to converge and ends before the near talker joins, so
  // only echo and noise are compared.
  m.erle_db = ErleDb(s.mic, out, 2 * s.rate, s.near_start);
  const int32_t seg = s.rate / 50;
  double peak = -400;
  for (int32_t at = s.near_start; at + seg <= s.total; at += seg) {
    peak = std::max(peak, 20 * std::log10(Rms(s.near, at, at + seg) / 32768.0 + 1e-12));
  }
  double noise = 0, speech = 0;
  // Waits half a second after the far end stops, longer than the 170 ms echo path, so the echo
  // does not count as residual noise.
  for (int32_t at = s.far_end + s.rate / 2; at + seg + delay <= s.total; at += seg) {
    const double truth = 20 * std::log10(Rms(s.near, at, at + seg) / 32768.0 + 1e-12);
    const double o = RmsDb(out, at + delay, at + delay + seg);
    if (truth < peak - 40) {
      noise += RmsDb(s.mic, at, at + seg) - o;
      ++m.noise_segments;
    } else if (truth > peak - 15) {
      speech += o - truth;
      ++m.speech_segments;
    }
  }
  if (m.noise_segments > 0) m.noise_drop_db = noise / m.noise_segments;
  if (m.speech_segments > 0) m.speech_diff_db = speech / m.speech_segments;
  return m;
}

int32_t DoubleTalkDelay(const DoubleTalk& s, const std::vector<int16_t>& out, int32_t max,
                        int32_t step) {
  int32_t best_d = 0;
  double best = -1e300;
  for (int32_t d = 0; d <= max; d += step) {
    double acc = 0;
    // Looks only at the stretch after the far end has stopped, where little but the near talker
    // correlates. Taking each fourth sample cuts the work; the delay found is a multiple of step,
    // which must be above zero.
    for (int32_t i = s.far_end; i + d < s.total; i += 4) acc += s.near[i] * out[i + d];
    if (acc > best) {
      best = acc;
      best_d = d;
    }
  }
  return best_d;
}

std::vector<int16_t> QuietSpeech() {
  constexpr int32_t kRate = 16000;
  std::vector<int16_t> speech = Speech(kRate * 6, kRate, 7);
  const double rms = std::pow(10.0, RmsDb(speech, 0, (int32_t)speech.size()) / 20);
  // Brings the average level to -30 dB of full scale: an RMS of 0.1 would be scaled by 0.316.
  const double scale = std::pow(10.0, -30.0 / 20) / rms;
  for (int16_t& s : speech) s = Clip(s * scale);
  return speech;
}

vx_blk_cfg_t SpeechLevelConfig() {
  vx_blk_cfg_t c;
  vpb_nr_default_level(&c);
  return c;
}

double ActiveLevelDb(const std::vector<int16_t>& in, const std::vector<int16_t>& x, int32_t from,
                     int32_t to) {
  constexpr int32_t kFrame = 160;
  double peak = 0;
  // The peak is taken over the whole input, not just from..to, so the threshold does not depend on
  // the range measured.
  for (int32_t at = 0; at + kFrame <= (int32_t)in.size(); at += kFrame) {
    peak = std::max(peak, std::pow(10.0, RmsDb(in, at, at + kFrame) / 10));
  }
  double sum = 0;
  int32_t n = 0;
  for (int32_t at = from; at + kFrame <= to; at += kFrame) {
    // Skips frames more than 25 dB under the loudest (10^-2.5 = 0.00316). The input decides, not
    // x, so a module's gain cannot change which frames count.
    if (std::pow(10.0, RmsDb(in, at, at + kFrame) / 10) < peak * 0.00316) continue;
    sum += std::pow(10.0, RmsDb(x, at, at + kFrame) / 10);
    ++n;
  }
  return n > 0 ? 10 * std::log10(sum / n + 1e-20) : -200.0;
}

int32_t FrameEnergyQ31(const int16_t* x, int32_t n) {
  double e = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double v = x[i] / 32768.0;
    e += v * v;
  }
  // Mean square as a Q31 fraction. Scaling by 2^31 - 1 lets a frame full of -32768 still fit,
  // while a constant 16384 gives a quarter, 536870912. n must be above zero.
  return (int32_t)std::lround(e / n * 2147483647.0);
}

}  // namespace vx::kit
