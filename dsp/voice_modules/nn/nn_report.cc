// The kit's echo scene for the NN library's report: far-end voiced sound
// through a decaying room response with near-end noise 30 dB under the echo
// (5 s), then the near-end noise alone (3 s), at 16 and 48 kHz. The library
// runs as the adapter drives it with the echo canceller and either the
// spectral path or the network path with its own suppression (a unity mask
// model); the microphone, the far reference and both primary outputs are
// written as WAV files into OUT_DIR, the ERLE over 100 ms windows as
// erle_<rate>.dat (seconds, dB of each path), and the figures printed.
//
//   voice_nn_report OUT_DIR
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nn_test_util.h"
#include "trfw/npx_util.h"
#include "voice/nn_library.h"
#include "voice/sonvyre_lib_api.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using Samples = std::vector<int16_t>;

struct Library {
  std::vector<uint64_t> instance = std::vector<uint64_t>(NN_INSTANCE_SIZE / 8 + 1, 0);
  std::vector<uint64_t> data;
  std::vector<uint8_t> scratch;
  void* h = nullptr;

  bool Set(uint32_t pid, const void* payload, uint32_t size) {
    return nn_set_param(h, pid, const_cast<void*>(payload), size) == 0;
  }
  bool Word(uint32_t pid, uint32_t* v) {
    uint32_t got = 0;
    return nn_get_param(h, pid, v, 4, &got) == 0;
  }
};

void Put16(uint8_t* r, uint32_t at, int16_t v) { std::memcpy(r + at, &v, 2); }
void Put32(uint8_t* r, uint32_t at, uint32_t v) { std::memcpy(r + at, &v, 4); }

// The network path's suppression records of the quality test, with a unity
// mask model on the accelerator.
bool SetNetwork(Library& lib) {
  static npx_util_handle_t* accel = npx_util_create(nullptr, 0);
  // One kind-2 sub-model whose accelerator blob returns a constant mask of
  // 16384 (unity).
  static std::vector<uint8_t> model = nn_test::MaskContainer(2, 16384, 2);
  const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel));
  uint8_t r11[NN_REC11_SIZE] = {};
  Put32(r11, 0, 1u << 14);
  Put32(r11, 52, 2000);
  Put32(r11, 56, 5000);
  const int16_t est[6] = {22938, 16, 96, 26214, 29491, 6144};
  for (int i = 0; i < 6; ++i) Put16(r11, 60 + 2 * i, est[i]);
  for (int i = 0; i < 3; ++i) Put32(r11, 40 + 4 * i, 160);
  uint8_t r13[NN_REC13_SIZE] = {};
  Put32(r13, 0, 1u << 12);
  Put32(r13, 4, 500);
  Put32(r13, 8, 1000);
  Put32(r13, 12, 4000);
  for (int i = 0; i < 3; ++i) Put16(r13, 16 + 2 * i, 29491);
  Put16(r13, 22, 16384);
  const int16_t gain[7] = {4, 1000, 32767, 9830, 9011, 16384, 14336};
  for (int i = 0; i < 7; ++i) Put16(r13, 36 + 2 * i, gain[i]);
  return accel != nullptr && lib.Set(17, &handle, 4) &&
         lib.Set(39, model.data(), static_cast<uint32_t>(model.size())) &&
         lib.Set(11, r11, sizeof(r11)) && lib.Set(13, r13, sizeof(r13));
}

// The spectral path's suppressor records of the quality test.
bool SetSpectral(Library& lib) {
  uint8_t r11[NN_REC11_SIZE] = {};
  Put16(r11, 70, 4096);
  uint8_t r13[NN_REC13_SIZE] = {};
  Put32(r13, 4, 500);
  Put32(r13, 8, 1000);
  Put32(r13, 12, 4000);
  for (int i = 0; i < 3; ++i) Put16(r13, 16 + 2 * i, 32767);
  Put16(r13, 38, 1638);
  Put16(r13, 44, 4096);
  Put16(r13, 46, 16384);
  Put16(r13, 48, 8192);
  return lib.Set(11, r11, sizeof(r11)) && lib.Set(13, r13, sizeof(r13));
}

// One library run over the scene; false when a table operation refuses.
// `network`: the network path with its suppression in place of the spectral
// path; `post_filter`: with the echo post-filter (the default image's
// settings).
bool Run(const kit::FarEcho& s, int16_t filter_length, bool network, bool post_filter,
         Samples* out) {
  Library lib;
  uint32_t zero = 0;
  if (nn_init(&lib.h, lib.instance.data(), NN_INSTANCE_SIZE, &zero) != 0) return false;
  uint8_t r3[NN_REC3_SIZE] = {};
  const uint32_t features = NN_FEAT_LEC | NN_FEAT_NS_CHAIN |
                            (network ? NN_FEAT_NETWORK : NN_FEAT_SPECTRAL) |
                            (post_filter ? NN_FEAT_POSTFILTER : 0u);
  std::memcpy(r3, &features, 4);
  if (network ? !SetNetwork(lib) : !SetSpectral(lib)) return false;
  uint8_t r5[NN_REC5_SIZE] = {};
  uint32_t got = 0;
  if (!lib.Set(3, r3, sizeof(r3)) || nn_get_param(lib.h, 6, r5, sizeof(r5), &got) != 0) {
    return false;
  }
  std::memcpy(r5 + 40, &filter_length, 2);
  const NnIoParams io{20, 16, static_cast<uint32_t>(s.rate), 1, 1, 1, 0xFFFFFFFFu};
  uint32_t size = 0;
  if (!lib.Set(5, r5, sizeof(r5)) || !lib.Set(0x200A, &io, sizeof(io)) ||
      !lib.Word(0x200E, &size)) {
    return false;
  }
  lib.data.assign(size / 8 + 1, 0);
  uint32_t mem[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lib.data.data())), size};
  uint32_t scratch_size = 0;
  if (!lib.Set(0x200F, mem, sizeof(mem)) || !lib.Word(0x200C, &scratch_size)) return false;
  lib.scratch.assign(scratch_size, 0);
  if (!lib.Set(0x200D, lib.scratch.data(), scratch_size)) return false;
  const uint32_t n = static_cast<uint32_t>(s.rate / 50);
  out->assign(s.mic.size(), 0);
  Samples mic(n), far(n);
  for (size_t at = 0; at + n <= s.mic.size(); at += n) {
    std::memcpy(mic.data(), s.mic.data() + at, 2 * n);
    std::memcpy(far.data(), s.far.data() + at, 2 * n);
    sonvyre_out_desc_t od{n, 2, out->data() + at, nullptr, nullptr};
    sonvyre_in_desc_t id{};
    id.samples = n;
    id.bytes_per_sample = 2;
    id.ptrs[0] = mic.data();
    id.ptrs[2] = far.data();
    if (nn_process(lib.h, &od, sizeof(od), &id, sizeof(id)) != 0) return false;
  }
  return true;
}

bool Write(const std::string& dir, const std::string& name, int32_t rate, const Samples& x) {
  return kit::WriteMonoWav(dir + "/" + name + ".wav", rate, x);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: voice_nn_report OUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The filter lengths (record 5) of the quality test.
  for (const auto& [rate, filter] : {std::pair<int32_t, int16_t>{16000, 300}, {48000, 100}}) {
    const kit::FarEcho s = kit::EchoScene(rate);
    Samples ours, net;
    if (!Run(s, filter, false, false, &ours) || !Run(s, filter, true, false, &net)) {
      std::fprintf(stderr, "voice_nn_report: the library refused the %d Hz scene\n", rate);
      return 1;
    }
    const std::string scene = "echo_" + std::to_string(rate / 1000) + "k";
    if (!Write(dir, scene + "_mic", rate, s.mic) || !Write(dir, scene + "_far", rate, s.far) ||
        !Write(dir, scene + "_ours", rate, ours) || !Write(dir, scene + "_net", rate, net)) {
      std::fprintf(stderr, "voice_nn_report: cannot write into %s\n", dir.c_str());
      return 1;
    }
    const std::string dat = dir + "/erle_" + std::to_string(rate / 1000) + "k.dat";
    FILE* f = std::fopen(dat.c_str(), "w");
    if (f == nullptr) {
      std::fprintf(stderr, "voice_nn_report: cannot write %s\n", dat.c_str());
      return 1;
    }
    const int32_t w = rate / 10;
    for (int32_t at = 0; at + w <= s.far_only; at += w) {
      std::fprintf(f, "%.2f %.2f %.2f\n", (at + w / 2) / static_cast<double>(rate),
                   kit::ErleDb(s.mic, ours, at, at + w), kit::ErleDb(s.mic, net, at, at + w));
    }
    std::fclose(f);
    const int32_t n0 = s.far_only + rate;
    for (const auto& [who, x] :
         {std::pair<const char*, const Samples*>{"spectral path", &ours}, {"network path", &net}}) {
      std::printf("%s, %s: ERLE %5.1f dB (after 2 s), noise attenuation %5.1f dB\n", scene.c_str(),
                  who, kit::ErleDb(s.mic, *x, 2 * rate, s.far_only),
                  kit::RmsDb(s.mic, n0, s.total) - kit::RmsDb(*x, n0, s.total));
    }
  }
  // The double-talk scene at 15 dB SNR, the spectral path and its echo
  // post-filter with the filter length of the quality test: microphone, far end, output and the
  // clean near speech (the truth), the ERLE over the far-only part.
  for (int32_t rate : {16000, 48000}) {
    const std::vector<kit::DoubleTalk> scenes = kit::DoubleTalkScenes(rate, {15.0});
    if (scenes.empty()) {
      std::fprintf(stderr, "voice_nn_report: no rendered speech for the double-talk scene\n");
      return 1;
    }
    const kit::DoubleTalk& d = scenes[0];
    kit::FarEcho s;
    s.rate = rate;
    s.far_only = d.near_start;
    s.total = d.total;
    s.far = d.far;
    s.mic = d.mic;
    Samples ours;
    if (!Run(s, 600, false, true, &ours)) {
      std::fprintf(stderr, "voice_nn_report: the library refused the %d Hz scene\n", rate);
      return 1;
    }
    Samples truth(d.near.size());
    for (size_t i = 0; i < truth.size(); ++i) truth[i] = kit::Clip(d.near[i]);
    const std::string scene = "dt_" + std::to_string(rate / 1000) + "k";
    if (!Write(dir, scene + "_mic", rate, d.mic) || !Write(dir, scene + "_far", rate, d.far) ||
        !Write(dir, scene + "_ours", rate, ours) || !Write(dir, scene + "_truth", rate, truth)) {
      std::fprintf(stderr, "voice_nn_report: cannot write into %s\n", dir.c_str());
      return 1;
    }
    const std::string dat = dir + "/erle_dt_" + std::to_string(rate / 1000) + "k.dat";
    FILE* f = std::fopen(dat.c_str(), "w");
    if (f == nullptr) {
      std::fprintf(stderr, "voice_nn_report: cannot write %s\n", dat.c_str());
      return 1;
    }
    const int32_t w = rate / 10;
    for (int32_t at = 0; at + w <= d.near_start; at += w) {
      std::fprintf(f, "%.2f %.2f\n", (at + w / 2) / static_cast<double>(rate),
                   kit::ErleDb(d.mic, ours, at, at + w));
    }
    std::fclose(f);
    const int32_t delay = kit::DoubleTalkDelay(d, ours, rate / 10, rate / 1000);
    const kit::DoubleTalkMeasure m = kit::MeasureDoubleTalk(d, ours, delay);
    std::printf(
        "%s, spectral path and echo post-filter: ERLE %5.1f dB (after 2 s), noise attenuation "
        "%5.1f dB, near speech "
        "%+.1f dB\n",
        scene.c_str(), m.erle_db, m.noise_drop_db, m.speech_diff_db);
  }
  return 0;
}
