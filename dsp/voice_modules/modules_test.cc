// Each deliverable as the framework loads it: by file name and entry-point
// names, with its static properties, an instance and one frame of audio.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "voice/apmi_sonvyre_ffv_cmn.h"
#include "voice/vx_frontend.h"
#include "voice/vx_harness.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_stub_lib.h"
#include "voice/vx_voice_scenes.h"

namespace {

using namespace vx::testing;  // NOLINT: the test tools

struct ModuleCase {
  const char* path;
  const char* prefix;
  const char* cb_prefix;
  uint32_t module_id;
  uint32_t instance_size;
  uint32_t stack_size;
  uint32_t frame_ms;
  uint32_t near_channels;
  bool far;
  int outputs;
  bool ffv;
  bool library = false;  // runs its algorithm library, not the stand-in
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.prefix; }

const ModuleCase kModules[] = {
    {VOICE_EF_MODULE_PATH, "apmi_sonvyre_ef", "apmi_sonvyre_ef", 0x07001033, 1232, 50176, 20, 2,
     true, 3, false, true},
    {VOICE_PROVC_MODULE_PATH, "apmi_sonvyre_pro_vc", "apmi_sonvyre_pro_vc", 0x07001034, 1272, 50176,
     20, 3, true, 3, false, true},
    {VOICE_BS_MODULE_PATH, "apmi_sonvyre_bs", "apmi_sonvyre_bs", 0x0700103D, 1220, 80896, 20, 2,
     true, 3, false, true},
    {VOICE_PROVR_MODULE_PATH, "apmi_sonvyre_pro_vr", "apmi_sonvyre_pro_vr", 0x0700103E, 1260, 50176,
     20, 4, true, 3, false, true},
    {VOICE_NN_MODULE_PATH, "apmi_sonvyre_nn", "apmi_sonvyre_nn", 0x070010A3, 824, 76800, 20, 2,
     true, 3, false, true},
    {VOICE_NN_MODULE_PATH, "apmi_sonvyre_nn_ns", "apmi_sonvyre_nn", 0x070010D9, 824, 76800, 20, 1,
     false, 1, false, true},
    {VOICE_RORIRA_MODULE_PATH, "apmi_rorira_v2", "apmi_rorira_v2", 0x07001031, 816, 50176, 10, 1,
     true, 3, false, true},
    {VOICE_SMSB_MODULE_PATH, "apmi_sm_sonvyre_sb", "apmi_sm_sonvyre_sb", 0x0700103F, 724, 102400,
     20, 1, true, 3, true},
};

class ModuleTest : public ::testing::TestWithParam<ModuleCase> {
 protected:
  void SetUp() override {
    trfw::ResetAll();
    handle_ = dlopen(GetParam().path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  template <class F>
  F Entry(const std::string& prefix, const char* suffix) {
    return reinterpret_cast<F>(dlsym(handle_, (prefix + suffix).c_str()));
  }
  void* handle_ = nullptr;
};

TEST_P(ModuleTest, AnswersItsStaticPropertiesByName) {
  const ModuleCase& c = GetParam();
  auto get = Entry<apmi_get_static_properties_fn_t>(c.prefix, "_get_static_properties");
  ASSERT_NE(get, nullptr);
  ASSERT_NE(Entry<apmi_init_fn_t>(c.prefix, "_init"), nullptr);
  ASSERT_NE(Entry<void*>(c.cb_prefix, "_cb_func"), nullptr);
  // Nothing of the adapter or the library is visible.
  EXPECT_EQ(dlsym(handle_, "apmi_sonvyre_cmn_init"), nullptr);
  EXPECT_EQ(dlsym(handle_, (std::string(c.prefix) + "_process").c_str()), nullptr);

  PropList props;
  props.Add(APMI_PROP_ID_INSTANCE_MEMORY, {}, -1, true, 4)
      .Add(APMI_PROP_ID_STACK_SIZE, {}, -1, true, 4)
      .Add(APMI_PROP_ID_FWK_EXTENSIONS, {}, -1, true, 8)
      .Add(APMI_PROP_ID_IS_INPLACE, {}, -1, true, 4);
  EXPECT_EQ(get(nullptr, props.get()), APMI_EOK);
  EXPECT_EQ(WordAt(props.Payload(0), 0), (c.instance_size + 7) / 8 * 8);
  EXPECT_EQ(WordAt(props.Payload(1), 0), c.stack_size);
  EXPECT_EQ(props.Payload(2), Words(1, 0x0A00101E));
  EXPECT_EQ(WordAt(props.Payload(3), 0), 0u);

  PropList unsupported;
  unsupported.Add(APMI_PROP_ID_RESERVED_2, {}, -1, true, 4);
  EXPECT_EQ(get(nullptr, unsupported.get()), APMI_EUNSUPPORTED);
}

TEST_P(ModuleTest, CreatesAnInstanceAndPassesAFrameThrough) {
  const ModuleCase& c = GetParam();
  Session s(Entry<apmi_init_fn_t>(c.prefix, "_init"), c.instance_size);
  bool nn_ns = c.module_id == 0x070010D9;
  ASSERT_EQ(s.Init(nn_ns ? 1 : 2, nn_ns ? 1 : 3), APMI_EOK);
  uint32_t module_id =
      c.ffv ? reinterpret_cast<apmi_sonvyre_ffv_cmn_t*>(s.As<uint8_t>() + 4)->module_id
            : s.As<vx::fe::Instance>()->cmn.module_id;
  EXPECT_EQ(module_id, c.module_id);

  s.Start(16000, c.near_channels, c.far, c.outputs, c.ffv ? 40 : 52);
  const uint32_t frame = 16 * c.frame_ms;
  Stream near(c.near_channels, frame);
  Stream far(1, frame);
  Stream primary(1, frame);
  near.Ramp(frame);
  far.Ramp(frame, 7);
  EXPECT_EQ(s.Process(&near, c.far ? &far : nullptr, &primary), APMI_EOK);
  ASSERT_EQ(primary.Samples(), frame);
  if (c.library) {
    // The library's frame chain wrote the frame; its own tests check what.
    EXPECT_EQ(s.End(), APMI_EOK);
    return;
  }
  void* lib = c.ffv ? reinterpret_cast<apmi_sonvyre_ffv_cmn_t*>(s.As<uint8_t>() + 4)->lib_handle
                    : s.As<vx::fe::Instance>()->cmn.lib_handle;
  if (c.module_id == 0x0700103F) {
    // SM SB runs its own library: the frame is processed, not copied.
    EXPECT_EQ(vx::stub::StateOf(lib), nullptr);
    EXPECT_EQ(s.End(), APMI_EOK);
    return;
  }
  EXPECT_EQ(std::memcmp(primary.ch(0), near.ch(0), 2 * frame), 0);
  ASSERT_NE(vx::stub::StateOf(lib), nullptr);
  EXPECT_EQ(vx::stub::StateOf(lib)->process_calls, 1u);
  EXPECT_EQ(s.End(), APMI_EOK);
}

std::vector<int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// A folder of this process's own under the test folder: two runs of the
// test at once (two builds) write the same file names.
std::string ScratchDir() {
  static const std::string dir = [] {
    std::string path = ::testing::TempDir() + "/voice_modules_test_" + std::to_string(getpid());
    mkdir(path.c_str(), 0700);
    return path;
  }();
  return dir;
}

void WriteSamples(const std::string& path, const std::vector<int16_t>& samples) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), 2 * samples.size());
}

// The EF module's three outputs of `near` (two interleaved microphones) and
// `far`, run frame by frame through its entry points in this process as the
// framework runs it: 20 ms frames, the last one short and flagged as the end
// of the stream.
struct EfOutputs {
  std::vector<int16_t> primary, lec, nr;
};

EfOutputs RunEfInProcess(const std::vector<int16_t>& near, const std::vector<int16_t>& far) {
  EfOutputs out;
  void* so = dlopen(VOICE_EF_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(so, nullptr) << dlerror();
  if (so == nullptr) return out;
  trfw::ResetAll();
  {
    Session s(reinterpret_cast<apmi_init_fn_t>(dlsym(so, "apmi_sonvyre_ef_init")), 1232);
    EXPECT_EQ(s.Init(2, 3), APMI_EOK);
    EXPECT_EQ(s.Start(16000, 2, true, 3), APMI_EOK);
    const size_t frames = far.size(), frame = 320;
    Stream n(2, frame), f(1, frame), p(1, frame), l(1, frame), r(1, frame);
    for (size_t at = 0; at < frames; at += frame) {
      const uint32_t count = static_cast<uint32_t>(std::min(frame, frames - at));
      for (uint32_t i = 0; i < count; ++i) {
        n.ch(0)[i] = near[2 * (at + i)];
        n.ch(1)[i] = near[2 * (at + i) + 1];
        f.ch(0)[i] = far[at + i];
      }
      n.SetSamples(count);
      f.SetSamples(count);
      if (at + frame >= frames) n.data()->flags |= APMI_FLAG_END_OF_STREAM;
      EXPECT_EQ(s.Process(&n, &f, &p, &l, &r), APMI_EOK) << at;
      out.primary.insert(out.primary.end(), p.ch(0), p.ch(0) + p.Samples());
      out.lec.insert(out.lec.end(), l.ch(0), l.ch(0) + l.Samples());
      out.nr.insert(out.nr.end(), r.ch(0), r.ch(0) + r.Samples());
    }
    EXPECT_EQ(s.End(), APMI_EOK);
  }
  dlclose(so);
  return out;
}

// The host driver streams the EF module: 3 s of white noise on microphone 0
// (microphone 1 another noise at half its level) and a far end of low noise,
// 150 frames and 40 samples. Each output holds a frame per call, the short
// last frame padded to a whole one; a second run writes the same bytes, and
// so does the module run frame by frame in this process on the same input:
// the files carry every sample once and in order. The primary is processed
// (the noise 10 dB or more under the microphone's once the suppression has
// settled) and the NR output carries the noise estimate (within 3 dB of
// the microphone's noise). The data log holds per frame the near, far, state
// and primary records, and the echo canceller's record every third frame.
TEST(HostDriver, StreamsPcmFilesThroughAModule) {
  namespace kit = vx::kit;
  const std::string dir = ScratchDir();
  const int32_t n = 3 * 16000 + 40;
  const std::vector<int16_t> mic0 = kit::WhiteNoise16(n, 1000, 31);
  const std::vector<int16_t> mic1 = kit::WhiteNoise16(n, 500, 32);
  const std::vector<int16_t> far = kit::WhiteNoise16(n, 30, 33);
  std::vector<int16_t> near(2 * (size_t)n);
  for (int32_t i = 0; i < n; ++i) near[2 * i] = mic0[i], near[2 * i + 1] = mic1[i];
  WriteSamples(dir + "/near.raw", near);
  WriteSamples(dir + "/far.raw", far);
  auto run = [&](const std::string& out) {
    const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + VOICE_EF_MODULE_PATH +
                            " --entry apmi_sonvyre_ef --rate 16000 --near " + dir + "/near.raw" +
                            " --near-channels 2 --far " + dir + "/far.raw --out " + dir + "/" +
                            out + " --data-log " + dir + "/" + out +
                            ".log --param 0x080010A6=0100000077000000 >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return EfOutputs{ReadSamples(dir + "/" + out + ".primary.raw"),
                     ReadSamples(dir + "/" + out + ".lec.raw"),
                     ReadSamples(dir + "/" + out + ".nr.raw")};
  };
  const EfOutputs a = run("ef"), b = run("ef_again");
  const EfOutputs in_process = RunEfInProcess(near, far);
  const int32_t frames = (n + 319) / 320;
  const std::pair<const char*, const std::vector<int16_t> EfOutputs::*> ports[] = {
      {"primary", &EfOutputs::primary}, {"lec", &EfOutputs::lec}, {"nr", &EfOutputs::nr}};
  for (const auto& [name, port] : ports) {
    SCOPED_TRACE(name);
    EXPECT_EQ((a.*port).size(), 320u * frames);
    EXPECT_TRUE(a.*port == b.*port);
    EXPECT_TRUE(a.*port == in_process.*port);
  }

  const double mic_db = kit::RmsDb(mic0, 32000, 48000);
  const double primary_db = kit::RmsDb(a.primary, 32000, 48000);
  const double nr_db = kit::RmsDb(a.nr, 32000, 48000);
  std::printf("EF module streamed: microphone %.1f dBFS, primary %.1f dBFS, NR output %.1f dBFS\n",
              mic_db, primary_db, nr_db);
  EXPECT_LE(primary_db, mic_db - 10.0);
  EXPECT_NEAR(nr_db, mic_db, 3.0);

  std::ifstream log(dir + "/ef.log", std::ios::binary);
  int records = 0;
  uint32_t header[5];
  while (log.read(reinterpret_cast<char*>(header), sizeof(header))) {
    EXPECT_EQ(header[0], 0x77u);
    EXPECT_EQ(header[2], 0x10F67u);
    log.seekg(header[4], std::ios::cur);
    ++records;
  }
  EXPECT_EQ(records, 4 * frames + frames / 3);
}

// Far-end noise for a rate: white at 16 kHz, and at 48 kHz the same kind of
// noise held below 7 kHz (a windowed-sinc low-pass on white noise), so that
// the echo lies in the band the stage processes.
std::vector<int16_t> FarNoise(int32_t n, int32_t rate) {
  namespace kit = vx::kit;
  if (rate != 48000) return kit::WhiteNoise16(n, 3000, 3);
  const int32_t half = 127;
  std::vector<double> h(2 * half + 1);
  for (int32_t i = -half; i <= half; ++i) {
    const double x = 2.0 * 7000.0 / rate * i;
    const double sinc = i == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    h[i + half] = 2.0 * 7000.0 / rate * sinc * (0.54 + 0.46 * std::cos(M_PI * i / half));
  }
  std::vector<int16_t> y = kit::Convolve(kit::WhiteNoise16(n, 3000 * std::sqrt(48.0 / 14.0), 3), h);
  y.erase(y.begin(), y.begin() + half);  // the filter's delay
  y.resize(n, 0);
  return y;
}

// The EF module's frame process end to end under the host driver: near
// channel 0 carries the far end through a decaying echo path (32 ms at 8
// and 16 kHz, 21 ms at 48 kHz) with noise 30 dB under it. The LEC output
// comes out echo-cancelled by the time-domain canceller, undelayed at 8 kHz
// and delayed by the band split and merge above (64 samples at 16 kHz, 579
// at 48 kHz); the primary output takes the suppression of what the
// canceller leaves on top. At 16 kHz the canceller runs on the whole band
// (measured 29 dB on white far noise); at 48 kHz it runs on the band the
// split gives it, the noise held below 7 kHz.
TEST(HostDriver, EfFrameProcessEndToEnd) {
  namespace kit = vx::kit;
  struct Case {
    int32_t rate;
    int32_t response_taps;
    int32_t min_delay, max_delay;  // of the LEC output
    double min_erle;               // of the LEC output
  } const cases[] = {
      {8000, 256, 0, 10, 25.0},
      {16000, 512, 64, 64, 20.0},
      {48000, 1024, 579, 579, 15.0},
  };
  const std::string dir = ScratchDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const int32_t n = 6 * c.rate;
    const std::vector<int16_t> far = FarNoise(n, c.rate);
    const std::vector<int16_t> echo =
        kit::Convolve(far, kit::DecayingResponse(c.response_taps, 7, 0.3, 70.0 * c.rate / 16000));
    const std::vector<int16_t> mic = kit::AddNoiseBelow(echo, 30, 9);
    std::vector<int16_t> near(2 * (size_t)n);
    for (int32_t i = 0; i < n; ++i) near[2 * i] = near[2 * i + 1] = mic[i];
    const std::string base = dir + "/ec" + std::to_string(c.rate);
    WriteSamples(base + "_near.raw", near);
    WriteSamples(base + "_far.raw", far);
    const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + VOICE_EF_MODULE_PATH +
                            " --entry apmi_sonvyre_ef --rate " + std::to_string(c.rate) +
                            " --near " + base + "_near.raw --near-channels 2 --far " + base +
                            "_far.raw --out " + base + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<int16_t> lec = ReadSamples(base + ".lec.raw");
    const std::vector<int16_t> primary = ReadSamples(base + ".primary.raw");
    ASSERT_GE(lec.size(), (size_t)n);
    ASSERT_GE(primary.size(), (size_t)n);
    // The delay of the near-end noise, which the canceller leaves alone: the
    // echo it leaves correlates with the microphone over a broad range of
    // lags, so it would blur a correlation with the whole microphone signal.
    std::vector<int16_t> noise(n);
    for (int32_t i = 0; i < n; ++i) noise[i] = (int16_t)(mic[i] - echo[i]);
    const int32_t d = kit::DelayByXcorr(noise, lec, 1500);
    EXPECT_GE(d, c.min_delay);
    EXPECT_LE(d, c.max_delay);
    std::vector<int16_t> aligned(lec.begin() + d, lec.begin() + n);
    aligned.resize(n, 0);
    const double erle = kit::ErleDb(mic, aligned, 3 * c.rate, 5 * c.rate);
    const double primary_erle = kit::ErleDb(mic, primary, 3 * c.rate, 5 * c.rate);
    std::printf("EF module at %d Hz: LEC output delay %d, ERLE 3-5 s %.1f dB; primary %.1f dB\n",
                c.rate, d, erle, primary_erle);
    EXPECT_GE(erle, c.min_erle);
    EXPECT_GE(primary_erle, erle + 6.0);
  }
}

// The PRO VR module end to end under the host driver at 16 kHz: three
// microphones carry the far end through a decaying echo path with noise 30
// dB under it; the primary output (the reference microphone through the
// time-domain canceller and the spectral path) comes out echo-cancelled.
TEST(HostDriver, ProVrFrameProcessEndToEnd) {
  namespace kit = vx::kit;
  const int32_t rate = 16000, n = 6 * rate;
  const std::vector<int16_t> far = FarNoise(n, rate);
  const std::vector<int16_t> echo = kit::Convolve(far, kit::DecayingResponse(400, 7, 0.3, 70.0));
  const std::vector<int16_t> mic = kit::AddNoiseBelow(echo, 30, 9);
  std::vector<int16_t> near(3 * (size_t)n);
  for (int32_t i = 0; i < n; ++i) near[3 * i] = near[3 * i + 1] = near[3 * i + 2] = mic[i];
  const std::string base = ScratchDir() + "/provr";
  WriteSamples(base + "_near.raw", near);
  WriteSamples(base + "_far.raw", far);
  const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + VOICE_PROVR_MODULE_PATH +
                          " --entry apmi_sonvyre_pro_vr --rate 16000 --near " + base +
                          "_near.raw --near-channels 3 --far " + base + "_far.raw --out " + base;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::vector<int16_t> primary = ReadSamples(base + ".primary.raw");
  ASSERT_GE(primary.size(), (size_t)n);
  const double erle = kit::ErleDb(mic, primary, 3 * rate, 5 * rate);
  std::printf("PRO VR module primary output at 16 kHz: ERLE 3-5 s %.1f dB\n", erle);
  EXPECT_GE(erle, 15.0);
}

// A payload as the host driver's --param takes it: little-endian hex.
std::string Hex(const Bytes& b) {
  std::string hex;
  char d[3];
  for (uint8_t v : b) {
    std::snprintf(d, sizeof d, "%02X", v);
    hex += d;
  }
  return hex;
}

// The EF module's detection stage turned on through its parameters, on top
// of what the module reads back as its defaults: the microphone pair's
// blocks and the gain calibrator's layout (bit 24 of the feature flags,
// bit 12 of the calibrator's enable word in the main tuning), and the mute
// detector's level gate: minima over blocks of 100 frames, a window of 50,
// 25 weak frames in a row counted, a mute threshold of 100.
std::string EfDetectParams() {
  void* so = dlopen(VOICE_EF_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(so, nullptr) << dlerror();
  if (so == nullptr) return "";
  Bytes flags, tuning;
  {
    trfw::ResetAll();
    Session s(reinterpret_cast<apmi_init_fn_t>(dlsym(so, "apmi_sonvyre_ef_init")), 1232);
    EXPECT_EQ(s.Init(2, 3), APMI_EOK);
    EXPECT_EQ(s.Start(16000, 2, true, 3), APMI_EOK);
    EXPECT_EQ(s.GetParam(0x080010B9, 24, &flags), APMI_EOK);
    EXPECT_EQ(s.GetParam(0x0800106F, 2956, &tuning), APMI_EOK);
    EXPECT_EQ(s.End(), APMI_EOK);
  }
  dlclose(so);
  if (flags.size() != 24 || tuning.size() != 2956) return "";
  flags[3] |= 0x01;     // bit 24 of the first word
  tuning[793] |= 0x10;  // bit 12 of the word at byte 792
  const int16_t gate[6] = {1, 100, 32767, 0, 50, 25};
  Bytes level_gate(20, 0);
  std::memcpy(level_gate.data(), gate, sizeof gate);
  const int32_t mute_thr = 100;
  std::memcpy(level_gate.data() + 16, &mute_thr, 4);
  return " --param 0x080010B9=" + Hex(flags) + " --param 0x0800106F=" + Hex(tuning) +
         " --param 0x080010AB=" + Hex(level_gate);
}

// What the EF module's data log shows of its detection stage per 20 ms
// frame, from the state record: the summary (0x08001072) with the gain
// calibrator's gain of microphone 1 (half-word 115), the mute detection
// (0x080010AD: the level tracker's block countdown, floor flag and
// activity, the first and the second signal's weak flags and the weak-frame
// count) and the suppression's output gains (0x08001074, Q14 per bin).
struct EfDetectFrame {
  int16_t cal_gain = 0;
  int16_t mute[6] = {};
  std::vector<int16_t> gains;
  // The mean gain of bins [from, to) (of 513 over 0-8000 Hz), in dB.
  double MeanGainDb(size_t from = 0, size_t to = 513) const {
    double sum = 0;
    to = std::min(to, gains.size());
    for (size_t k = from; k < to; ++k) sum += gains[k];
    return to <= from ? -999.0 : 20 * std::log10(sum / (to - from) / 16384.0 + 1e-9);
  }
};

struct EfDetectRun {
  std::vector<EfDetectFrame> frames;
  std::vector<int16_t> primary, nr;
};

EfDetectRun RunEfDetect(const std::string& name, const std::vector<int16_t>& mic0,
                        const std::vector<int16_t>& mic1, const std::string& params) {
  const std::string base = ScratchDir() + "/" + name;
  std::vector<int16_t> near(2 * mic0.size());
  for (size_t i = 0; i < mic0.size(); ++i) near[2 * i] = mic0[i], near[2 * i + 1] = mic1[i];
  WriteSamples(base + "_near.raw", near);
  WriteSamples(base + "_far.raw", std::vector<int16_t>(mic0.size(), 0));
  const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + VOICE_EF_MODULE_PATH +
                          " --entry apmi_sonvyre_ef --rate 16000 --near " + base +
                          "_near.raw --near-channels 2 --far " + base + "_far.raw --out " + base +
                          " --data-log " + base + ".log --param 0x080010A6=0100000077000000" +
                          params + " >/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EfDetectRun run;
  run.primary = ReadSamples(base + ".primary.raw");
  run.nr = ReadSamples(base + ".nr.raw");
  std::ifstream log(base + ".log", std::ios::binary);
  uint32_t header[5];
  while (log.read(reinterpret_cast<char*>(header), sizeof(header))) {
    std::vector<uint8_t> p(header[4]);
    log.read(reinterpret_cast<char*>(p.data()), (std::streamsize)p.size());
    // State records: entries of (instance, framework id, size, data) from byte 4.
    if (p.size() < 16 || WordAt(p, 8) != 0x08001072u) continue;
    EfDetectFrame f;
    for (size_t at = 4; at + 12 <= p.size();) {
      const uint32_t id = WordAt(p, (uint32_t)at + 4);
      const uint32_t size = WordAt(p, (uint32_t)at + 8) & 0xFFFFu;
      const uint8_t* d = p.data() + at + 12;
      if (at + 12 + size > p.size()) break;
      auto i16 = [d](uint32_t off) {
        int16_t v;
        std::memcpy(&v, d + off, 2);
        return v;
      };
      if (id == 0x08001072u && size == 336) {
        f.cal_gain = i16(2 * 115);
        EXPECT_EQ(i16(2 * 110), 0);
      } else if (id == 0x080010ADu && size == 12) {
        for (int k = 0; k < 6; ++k) f.mute[k] = i16(2 * k);
      } else if (id == 0x08001074u && size >= 8) {
        const uint32_t len = (uint32_t)i16(4);
        for (uint32_t k = 0; k < len && 8 + 2 * k + 2 <= size; ++k)
          f.gains.push_back(i16(8 + 2 * k));
      }
      at += 12 + size;
    }
    run.frames.push_back(f);
  }
  return run;
}

// The level of `x` in frames [from, to) of 320 samples, in dBFS.
double FramesDb(const std::vector<int16_t>& x, int32_t from, int32_t to) {
  return vx::kit::RmsDb(x, 320 * from, 320 * to);
}

// The EF module's detection stage under the host driver, read back from the
// data log, on white noise with a +10 dB step at 10 s on microphone 0 and
// half its amplitude on microphone 1: the noise estimate on the NR output
// stays within 3 dB of microphone 0's noise before the step and once it has
// followed it, and rises by 10 dB within 3; the suppression gains of the
// settled noise average 12 dB or more under unity; neither microphone is
// taken as muted (the second is 6 dB under the first, not 12); the gain
// calibrator is laid out (its gain 1.0 in Q13: the pair calibration, not
// the calibrator, is selected). Then microphone 0 falls silent for 4 s while
// microphone 1 carries on: its weak flag rises within 5 frames and clears
// within 3 frames of its return, the weak-frame count runs 0 to 24 and over
// again meanwhile, the second microphone is never weak, and the level
// tracker's activity rises on the return. On read speech in white noise at
// 10 dB SNR the level tracker's activity agrees with the clean speech's
// label (its energy at least the noise's, two frames earlier: the smoothing
// and the band split) on 75 % of the frames after the first second, and the
// suppression gains between 250 and 2000 Hz average 4 dB or more higher on
// the speech frames than on the noise frames.
TEST(HostDriver, EfFrameProcessEndToEndDetectionStage) {
  namespace kit = vx::kit;
  const std::string params = EfDetectParams();
  ASSERT_FALSE(params.empty());
  const int32_t n = 20 * 16000, step = 10 * 16000;
  std::vector<int16_t> mic0 = kit::WhiteNoise16(n, 300, 21), mic1(n);
  for (int32_t i = step; i < n; ++i) mic0[i] = (int16_t)std::lround(mic0[i] * std::sqrt(10.0));
  for (int32_t i = 0; i < n; ++i) mic1[i] = (int16_t)(mic0[i] / 2);
  const EfDetectRun r = RunEfDetect("detect", mic0, mic1, params);
  ASSERT_GE(r.frames.size(), 1000u);
  ASSERT_GE(r.nr.size(), 320u * 1000);
  const int32_t settled = 150, before = 500, after = 750;
  const double pre = FramesDb(r.nr, settled, before), post = FramesDb(r.nr, after, 1000);
  int32_t followed = before;
  while (followed < 1000 && FramesDb(r.nr, followed, followed + 5) < post - 3.0) ++followed;
  std::printf(
      "EF detection: noise estimate %.1f dB from the microphone's before the step, %.1f dB "
      "after, %+.1f dB over the step, within 3 dB of its new level %.2f s after it\n",
      pre - FramesDb(mic0, settled, before), post - FramesDb(mic0, after, 1000), post - pre,
      (followed - before) * 0.02);
  EXPECT_NEAR(pre, FramesDb(mic0, settled, before), 3.0);
  EXPECT_NEAR(post, FramesDb(mic0, after, 1000), 3.0);
  EXPECT_NEAR(post - pre, 10.0, 3.0);
  EXPECT_LE(followed, after);
  double noise_gain = 0;
  int32_t counted = 0;
  for (int32_t i = settled; i < 1000; ++i) {
    const EfDetectFrame& f = r.frames[i];
    EXPECT_EQ(f.cal_gain, 8192) << i;
    EXPECT_EQ(f.mute[3], 0) << i;
    EXPECT_EQ(f.mute[4], 0) << i;
    ASSERT_FALSE(f.gains.empty()) << i;
    if (i >= before && i < after) continue;
    noise_gain += f.MeanGainDb();
    ++counted;
  }
  noise_gain /= counted;
  std::printf("EF detection: suppression gains of the settled noise %.1f dB\n", noise_gain);
  EXPECT_LE(noise_gain, -12.0);

  std::vector<int16_t> muted = kit::WhiteNoise16(16 * 16000, 300, 22);
  const std::vector<int16_t> other = muted;
  std::fill(muted.begin() + 4 * 16000, muted.begin() + 8 * 16000, 0);
  const EfDetectRun m = RunEfDetect("mute", muted, other, params);
  ASSERT_GE(m.frames.size(), 800u);
  int32_t first = -1;
  for (int32_t i = 0; i < 600; ++i) {
    const EfDetectFrame& f = m.frames[i];
    const bool silent = i >= 200 && i < 400;
    if (first < 0 && f.mute[3] == 1) first = i;
    if (!silent && (i < 200 || i >= 403)) {
      EXPECT_EQ(f.mute[3], 0) << i;
    }
    if (silent && i >= 205) {
      EXPECT_EQ(f.mute[3], 1) << i;
      EXPECT_EQ(f.mute[5], (i - first + 1) % 25) << i;
    }
    EXPECT_EQ(f.mute[4], 0) << i;
  }
  std::printf("EF detection: microphone 0 weak from frame %d (silent from 200)\n", first);
  EXPECT_EQ(m.frames[399].mute[2], 0);
  EXPECT_EQ(m.frames[405].mute[2], 1);

  const std::vector<int16_t> speech = kit::RenderedSpeech("male", 16000);
  ASSERT_FALSE(speech.empty());
  const kit::Mix mix = kit::MixAtSnr(speech, kit::WhiteNoise((int32_t)speech.size(), 5), 10.0);
  const EfDetectRun v = RunEfDetect("vad", mix.mix, mix.mix, params);
  double noise_frame = 0;
  for (double x : mix.noise) noise_frame += x * x;
  noise_frame *= 320.0 / (double)mix.noise.size();
  int32_t agree = 0, judged = 0, frames[2] = {};
  double gains[2] = {};
  for (size_t i = 50; i < v.frames.size() && (i + 1) * 320 <= mix.speech.size(); ++i) {
    double clean = 0;
    for (size_t j = (i - 2) * 320; j < (i - 1) * 320; ++j) clean += mix.speech[j] * mix.speech[j];
    const int label = clean >= noise_frame ? 1 : 0;
    agree += v.frames[i].mute[2] == label ? 1 : 0;
    ++judged;
    gains[label] += v.frames[i].MeanGainDb(16, 128);
    ++frames[label];
  }
  ASSERT_GT(frames[0], 0);
  ASSERT_GT(frames[1], 0);
  std::printf(
      "EF detection: level tracker's activity agrees with the clean labels on %d of %d frames; "
      "suppression gains %.1f dB on speech, %.1f dB on noise\n",
      agree, judged, gains[1] / frames[1], gains[0] / frames[0]);
  EXPECT_GE(agree, 0.75 * judged);
  EXPECT_GE(gains[1] / frames[1] - gains[0] / frames[0], 4.0);
}

// Runs `cmd` in the shell; its standard output with the last newline cut.
std::string Output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct WavRunCase {
  const char* name;
  int rate;
  int mics;
  int far;
};

void PrintTo(const WavRunCase& c, std::ostream* os) { *os << c.name; }

class HostDriverWav : public ::testing::TestWithParam<WavRunCase> {};

// WAV files sox wrote (a tone per microphone, noise per far channel, a
// second and a part frame): the host driver takes the rate and the channel
// counts from their headers and writes three WAV outputs that sox reads back
// as one channel at the input's rate, holding what the same inputs converted
// by sox to raw PCM give with the rate and counts as options.
TEST_P(HostDriverWav, TakesSoxWavFilesAndWritesWavOutputs) {
  const WavRunCase& c = GetParam();
  const std::string dir = ScratchDir() + "/wav_" + c.name;
  std::filesystem::create_directories(dir);
  const std::string synth =
      "sox -q -n -b 16 -e signed-integer -r " + std::to_string(c.rate) + " -c ";
  std::string tones, noises;
  for (int m = 0; m < c.mics; ++m) tones += " sine " + std::to_string(300 + 200 * m);
  for (int f = 0; f < c.far; ++f) noises += " pinknoise";
  ASSERT_EQ(std::system((synth + std::to_string(c.mics) + " " + dir + "/near.wav synth 1.013" +
                         tones + " vol 0.3")
                            .c_str()),
            0);
  ASSERT_EQ(std::system((synth + std::to_string(c.far) + " " + dir + "/far.wav synth 1.013" +
                         noises + " vol 0.2")
                            .c_str()),
            0);
  for (const char* f : {"near", "far"}) {
    const std::string conv =
        "sox " + dir + "/" + f + ".wav -t raw -e signed-integer -b 16 -L " + dir + "/" + f + ".raw";
    ASSERT_EQ(std::system(conv.c_str()), 0) << conv;
  }
  const std::string host = std::string(TRFW_HOST_PATH) + " --module " + VOICE_EF_MODULE_PATH +
                           " --entry apmi_sonvyre_ef";
  const std::string from_wav = host + " --near " + dir + "/near.wav --far " + dir +
                               "/far.wav --out " + dir + "/w >/dev/null";
  ASSERT_EQ(std::system(from_wav.c_str()), 0) << from_wav;
  const std::string from_raw = host + " --rate " + std::to_string(c.rate) + " --near-channels " +
                               std::to_string(c.mics) + " --far-channels " + std::to_string(c.far) +
                               " --near " + dir + "/near.raw --far " + dir + "/far.raw --out " +
                               dir + "/r >/dev/null";
  ASSERT_EQ(std::system(from_raw.c_str()), 0) << from_raw;

  const size_t frames = static_cast<size_t>(std::lround(1.013 * c.rate));
  for (const char* port : {"primary", "lec", "nr"}) {
    SCOPED_TRACE(port);
    const std::string wav = dir + "/w." + port + ".wav";
    EXPECT_EQ(Output("sox --i -r " + wav), std::to_string(c.rate));
    EXPECT_EQ(Output("sox --i -c " + wav), "1");
    EXPECT_EQ(Output("sox --i -b " + wav), "16");
    const std::string back = dir + "/w." + port + ".back.raw";
    ASSERT_EQ(std::system(("sox " + wav + " -t raw -e signed-integer -b 16 -L " + back).c_str()),
              0);
    const std::vector<int16_t> got = ReadSamples(back);
    const std::vector<int16_t> want = ReadSamples(dir + "/r." + port + ".raw");
    EXPECT_GE(got.size(), frames);
    EXPECT_TRUE(got == want) << got.size() << " samples against " << want.size();
    double energy = 0;
    for (int16_t v : got) energy += static_cast<double>(v) * v;
    if (std::string(port) == "primary") {
      EXPECT_GT(energy, 0.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostDriver, HostDriverWav,
                         ::testing::Values(WavRunCase{"TwoMics16k", 16000, 2, 1},
                                           WavRunCase{"ThreeMicsTwoFar48k", 48000, 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EfPorts {
  std::vector<int16_t> primary, nr;
};

// Runs near (the same on both microphones) and far through the EF module
// `module` under the host driver at 16 kHz; returns its primary and NR
// outputs. `args` are more host-driver options (parameters to set).
EfPorts RunEf(const char* module, const std::string& name, const std::vector<int16_t>& mic,
              const std::vector<int16_t>& far, const std::string& args = "") {
  const std::string dir = ScratchDir();
  std::vector<int16_t> near(2 * mic.size());
  for (size_t i = 0; i < mic.size(); ++i) near[2 * i] = near[2 * i + 1] = mic[i];
  WriteSamples(dir + "/" + name + "_near.raw", near);
  WriteSamples(dir + "/" + name + "_far.raw", far);
  const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + module +
                          " --entry apmi_sonvyre_ef --rate 16000 --near " + dir + "/" + name +
                          "_near.raw --near-channels 2 --far " + dir + "/" + name +
                          "_far.raw --out " + dir + "/" + name + args + " >/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EfPorts out{ReadSamples(dir + "/" + name + ".primary.raw"),
              ReadSamples(dir + "/" + name + ".nr.raw")};
  out.primary.resize(mic.size(), 0);
  out.nr.resize(mic.size(), 0);
  return out;
}

// The EF module's primary output under the host driver: the canceller's
// output through the spectral path's suppression, 385 samples late (the band
// split and merge, the analysis and the synthesis). Its NR output carries
// the noise estimate.
constexpr int32_t kPrimaryDelay = 385;

// Read speech in white noise and in babble at 5 dB SNR on the EF module:
// the primary's noise-only segments fall by 10 dB or more, its speech keeps
// its level within 3 dB, nothing clips and the residual noise keeps the
// noise's shape within 3 dB per band; the NR output's noise-only segments
// stay within 3 dB of the noise.
TEST(HostDriver, EfNoiseSuppressionEndToEnd) {
  namespace kit = vx::kit;
  const int32_t n = 16000 * 16;
  struct Case {
    const char* name;
    std::vector<double> noise;
  } cases[] = {{"white", kit::WhiteNoise(n, 11)}, {"babble", kit::Babble(n, 16000, 12)}};
  for (const Case& c : cases) {
    const kit::NoisySpeech scene = kit::NoisySpeechScene(c.noise);
    ASSERT_GT(scene.mix.size(), 16000u * 3) << "no rendered speech";
    const std::vector<int16_t> far(scene.mix.size(), 0);
    const EfPorts out = RunEf(VOICE_EF_MODULE_PATH, std::string("ns_") + c.name, scene.mix, far);
    const kit::SuppressionMeasure m = kit::MeasureSuppression(scene, out.primary, kPrimaryDelay);
    const kit::SuppressionMeasure e = kit::MeasureSuppression(scene, out.nr, kPrimaryDelay);
    std::printf(
        "EF primary output, %s: noise lowered by %.1f dB, speech %+.1f dB from clean, "
        "residual noise shape within %.1f dB per band, %d clipped; NR output %.1f dB under the "
        "noise\n",
        c.name, m.noise_drop_db, m.speech_diff_db, m.shape_db, (int)m.clipped, e.noise_drop_db);
    EXPECT_GE(m.noise_drop_db, 10.0) << c.name;
    EXPECT_LE(std::fabs(m.speech_diff_db), 3.0) << c.name;
    EXPECT_EQ(m.clipped, 0) << c.name;
    EXPECT_LE(m.shape_db, 3.0) << c.name;
    EXPECT_LE(std::fabs(e.noise_drop_db), 3.0) << c.name;
  }
}

// The level-and-ratio estimator's tuning (nine words, little-endian hex):
// enabled, the target energy in Q15, peak and valley weights 1638, frames
// active while the peak-to-valley level ratio is under 0.6 (19661), gain
// smoothing weights 1638 and a gain offset of 64 (-27 dB) under the held
// energy, which keeps the gain of the quiet active frames off its ceiling.
std::string LevelTuning(int32_t target) {
  const int32_t words[9] = {0x1, target, 0, 1638, 1638, 19661, 1638, 1638, 64};
  std::string hex;
  char b[3];
  for (int32_t w : words) {
    for (int i = 0; i < 4; ++i) {
      std::snprintf(b, sizeof b, "%02X", (unsigned)(((uint32_t)w >> (8 * i)) & 0xFFu));
      hex += b;
    }
  }
  return " --param 0x080010AC=" + hex;
}

// Read speech at -30 dBFS with white noise 30 dB under it, the level
// control turned on through the module's parameter: after 3 s the primary's
// speech level follows the target. The gain is the target over the held
// energy plus the offset, scaled onto the spectrum's amplitudes, so a target
// 4 times higher (6 dB) lifts the primary by 12 dB; with the default tuning
// (no level control) the primary keeps the microphone's level.
TEST(HostDriver, EfLevelControlEndToEnd) {
  namespace kit = vx::kit;
  const std::vector<int16_t> speech = kit::QuietSpeech();
  const std::vector<int16_t> mic = kit::AddNoiseBelow(speech, 30, 5);
  const std::vector<int16_t> silent(mic.size(), 0);
  auto level = [&](const std::vector<int16_t>& primary) {
    std::vector<int16_t> aligned(primary.begin() + kPrimaryDelay, primary.end());
    aligned.resize(primary.size(), 0);
    return kit::ActiveLevelDb(speech, aligned, 3 * 16000, (int32_t)speech.size());
  };
  const double in_db = kit::ActiveLevelDb(speech, speech, 3 * 16000, (int32_t)speech.size());
  const double off_db = level(RunEf(VOICE_EF_MODULE_PATH, "agc_off", mic, silent).primary);
  const double low_db =
      level(RunEf(VOICE_EF_MODULE_PATH, "agc_low", mic, silent, LevelTuning(82)).primary);
  const double high_db =
      level(RunEf(VOICE_EF_MODULE_PATH, "agc_high", mic, silent, LevelTuning(328)).primary);
  std::printf(
      "EF primary, level control: speech %.1f dBFS in; out %.1f dBFS without it, %.1f and "
      "%.1f dBFS with targets 82 and 328\n",
      in_db, off_db, low_db, high_db);
  EXPECT_NEAR(off_db, in_db, 3.0);
  EXPECT_NEAR(high_db - low_db, 12.0, 1.5);
}

// The host driver run where it must stop before streaming: it exits with
// status 1 and says why in one line on stderr.
struct HostFailureCase {
  const char* name;
  const char* args;    // after --module/--entry/--out; {dir} is a scratch folder
  const char* starts;  // the line's start
  const char* names;   // text the line also holds (the reason)
  int exit = 1;        // 2: a usage error, whose first line says why
};

void PrintTo(const HostFailureCase& c, std::ostream* os) { *os << c.name; }

const HostFailureCase kHostFailures[] = {
    {"RefusedRate", "--rate 44100 --near-channels 2 --near {dir}/near.raw",
     "trfw_host: apmi_sonvyre_ef refused the stream configuration: ", "invalid sample rate 44100"},
    {"RefusedNearChannels", "--near-channels 4 --near {dir}/near.raw",
     "trfw_host: apmi_sonvyre_ef refused the stream configuration: ",
     "invalid number of channels (4)"},
    {"MissingNearFile", "--near-channels 2 --near {dir}/absent.raw",
     "trfw_host: cannot read near input {dir}/absent.raw: ", "No such file or directory"},
    {"UnreadableNearFile", "--near-channels 2 --near {dir}", "trfw_host: cannot read near input ",
     "Is a directory"},
    {"MissingFarFile", "--near-channels 2 --near {dir}/near.raw --far {dir}/absent.raw",
     "trfw_host: cannot read far input {dir}/absent.raw: ", "No such file or directory"},
    {"UnwritableOutput", "--near-channels 2 --near {dir}/near.raw --out {dir}/absent/ef",
     "trfw_host: cannot write {dir}/absent/ef.primary.raw: ", "No such file or directory"},
    {"TruncatedWavHeader", "--near {dir}/short.wav",
     "trfw_host: cannot read near input {dir}/short.wav: ", "not a 16-bit PCM WAV file"},
    {"EightBitWav", "--near {dir}/near8.wav",
     "trfw_host: cannot read near input {dir}/near8.wav: ", "not a 16-bit PCM WAV file"},
    {"RawDataNamedWav", "--near {dir}/raw.wav",
     "trfw_host: cannot read near input {dir}/raw.wav: ", "not a 16-bit PCM WAV file"},
    {"WavRateAgainstOption", "--rate 32000 --near {dir}/near.wav",
     "trfw_host: near input {dir}/near.wav is at 16000 Hz but --rate says 32000", ""},
    {"WavChannelsAgainstOption", "--near-channels 3 --near {dir}/near.wav",
     "trfw_host: near input {dir}/near.wav has 2 channels but --near-channels says 3", ""},
    {"FarWavRateAgainstNear", "--near {dir}/near.wav --far {dir}/far8k.wav",
     "trfw_host: far input {dir}/far8k.wav is at 8000 Hz but the near input says 16000", ""},
    {"FarWavChannelsAgainstOption", "--near {dir}/near.wav --far {dir}/far.wav --far-channels 2",
     "trfw_host: far input {dir}/far.wav has 1 channel but --far-channels says 2", ""},
    {"UnwritableDataLog", "--near {dir}/near.wav --data-log {dir}/absent/log.bin",
     "trfw_host: cannot write data log {dir}/absent/log.bin: ", "No such file or directory"},
    // The module's own reason for refusing a frame: a far input shorter than
    // the near one reaches a module that needs both the same length.
    {"RefusedFrame",
     "--near {dir}/mono.wav --far {dir}/far100.wav --out {dir}/sb --module " VOICE_SMSB_MODULE_PATH
     " --entry apmi_sm_sonvyre_sb",
     "trfw_host: apmi_sm_sonvyre_sb refused frame call 0: ", "same number of samples"},
    {"UnknownEntry", "--near {dir}/near.wav --entry apmi_sonvyre_nope",
     "trfw_host: " VOICE_EF_MODULE_PATH
     " has no entry point apmi_sonvyre_nope_get_static_properties",
     "", 2},
    {"RateNotANumber", "--rate abc --near {dir}/near.wav", "trfw_host: bad number for --rate: abc",
     "", 2},
    {"ChannelsTrailingText", "--near-channels 2x --near {dir}/near.wav",
     "trfw_host: bad number for --near-channels: 2x", "", 2},
    {"OutputsNegative", "--outputs -1 --near {dir}/near.wav",
     "trfw_host: bad number for --outputs: -1", "", 2},
    {"ParamIdNotANumber", "--param zz=0102 --near {dir}/near.wav", "trfw_host: bad --param zz=0102",
     "", 2},
    {"ParamIdEmpty", "--param =0102 --near {dir}/near.wav", "trfw_host: bad --param =0102", "", 2},
    {"ParamIdOver32Bits", "--param 0x1FFFFFFFF=01 --near {dir}/near.wav",
     "trfw_host: bad --param 0x1FFFFFFFF=01", "", 2},
    {"ParamPayloadSigned", "--param 0x0800106E=-1 --near {dir}/near.wav",
     "trfw_host: bad --param 0x0800106E=-1", "", 2},
    {"ParamPayloadOddDigits", "--param 0x0800106E=010 --near {dir}/near.wav",
     "trfw_host: bad --param 0x0800106E=010", "", 2},
};

std::string WithDir(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// Each case in a scratch folder of its own, removed afterwards.
class HostDriverFailure : public ::testing::TestWithParam<HostFailureCase> {
 protected:
  void SetUp() override {
    std::string pattern = ScratchDir() + "trfw_host_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_P(HostDriverFailure, ExitsWithOneLineSayingWhy) {
  const HostFailureCase& c = GetParam();
  const std::string& dir = dir_;
  WriteSamples(dir + "/near.raw", std::vector<int16_t>(4 * 640, 100));
  // WAV inputs: well formed, cut inside the "fmt " chunk, 8-bit samples, raw
  // samples under a WAV name.
  vx::kit::Wav wav{16000, 2, std::vector<int16_t>(4 * 640, 100)};
  ASSERT_TRUE(vx::kit::WriteWav(dir + "/near.wav", wav));
  ASSERT_TRUE(vx::kit::WriteMonoWav(dir + "/far.wav", 16000, std::vector<int16_t>(640, 7)));
  ASSERT_TRUE(vx::kit::WriteMonoWav(dir + "/mono.wav", 16000, std::vector<int16_t>(4 * 640, 100)));
  ASSERT_TRUE(vx::kit::WriteMonoWav(dir + "/far100.wav", 16000, std::vector<int16_t>(100, 7)));
  ASSERT_TRUE(vx::kit::WriteMonoWav(dir + "/far8k.wav", 8000, std::vector<int16_t>(640, 7)));
  std::vector<uint8_t> image = vx::kit::FormatWav(wav);
  std::ofstream(dir + "/short.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), 30);
  image[34] = 8;  // bits per sample
  std::ofstream(dir + "/near8.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  WriteSamples(dir + "/raw.wav", std::vector<int16_t>(4 * 640, 100));
  std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + VOICE_EF_MODULE_PATH +
                    " --entry apmi_sonvyre_ef --out " + dir + "/ef " + WithDir(c.args, dir) +
                    " >/dev/null 2>" + dir + "/stderr.txt";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << cmd << ": status " << status;
  EXPECT_EQ(WEXITSTATUS(status), c.exit) << cmd;

  std::ifstream err(dir + "/stderr.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  if (c.exit == 2) {  // the reason, then the usage text
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(WithDir(c.starts, dir), 0), 0u) << lines[0];
    if (lines.size() > 1) {
      EXPECT_EQ(lines[1].rfind("usage: ", 0), 0u) << lines[1];
    }
    return;
  }
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind(WithDir(c.starts, dir), 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(c.names), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(HostDriver, HostDriverFailure, ::testing::ValuesIn(kHostFailures),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Deliverables, ModuleTest, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param.prefix); });

}  // namespace
