// The kit's echo scene for the RORIRA V2 spectrogram report: far-end voiced
// sound through a decaying room response with near-end noise 30 dB under the
// echo (5 s), then the near-end noise alone (3 s), at 8, 16 and 48 kHz. The
// library runs as the adapter drives it, once with the adaptive echo
// canceller and once with the spectral echo suppressor in its place; the
// microphone, the far reference and both primary outputs are written as WAV
// files into OUT_DIR, and ERLE and noise attenuation printed.
//
//   voice_rorira_report OUT_DIR
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "voice/rorira_v2.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using Samples = std::vector<int16_t>;

struct InRecord {
  uint32_t samples;
  uint32_t stride;
  const int16_t* near;
  const int16_t* far[2];
};

// One library run over the scene; false when a table operation refuses.
bool Run(int32_t rate, const Samples& mic, const Samples& far, bool spectral_echo, Samples* out) {
  alignas(16) static uint8_t instance[RORIRA_V2_INSTANCE_SIZE];
  void* h = nullptr;
  uint32_t mode = 1, size = 0, got = 0, scratch_size = 0;
  if (rorira_v2_init(&h, instance, sizeof(instance), &mode) != 0) return false;
  if (spectral_echo) {
    uint8_t features[16] = {};
    if (rorira_v2_get_param(h, 12, features, sizeof(features), &got) != 0) return false;
    features[0] |= 1u;
    if (rorira_v2_set_param(h, 11, features, sizeof(features)) != 0) return false;
  }
  rorira_v2_io_cfg_t io{10, 16, static_cast<uint32_t>(rate), 1, 1, 1, -1};
  if (rorira_v2_set_param(h, 0x200A, &io, sizeof(io)) != 0 ||
      rorira_v2_get_param(h, 0x200E, &size, 4, &got) != 0) {
    return false;
  }
  std::vector<uint64_t> data(size / 8 + 1);
  rorira_v2_mem_t m{data.data(), size};
  if (rorira_v2_set_param(h, 0x200F, &m, sizeof(m)) != 0 ||
      rorira_v2_get_param(h, 0x200C, &scratch_size, 4, &got) != 0) {
    return false;
  }
  std::vector<uint8_t> scratch(scratch_size);
  if (rorira_v2_set_param(h, 0x200D, scratch.data(), scratch_size) != 0) return false;
  const uint32_t n = static_cast<uint32_t>(rate / 100);
  out->assign(mic.size(), 0);
  for (size_t at = 0; at + n <= mic.size(); at += n) {
    sonvyre_out_desc_t o{n, 2, out->data() + at, nullptr, nullptr};
    InRecord in{n, 2, mic.data() + at, {far.data() + at, nullptr}};
    if (rorira_v2_process(h, &o, sizeof(o), &in, sizeof(in)) != 0) return false;
  }
  return true;
}

bool Write(const std::string& dir, const std::string& name, int32_t rate, const Samples& x) {
  return kit::WriteMonoWav(dir + "/" + name + ".wav", rate, x);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: voice_rorira_report OUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (int32_t rate : {8000, 16000, 48000}) {
    const kit::FarEcho s = kit::EchoScene(rate);
    const int32_t far_only = s.far_only, total = s.total;
    const Samples& mic = s.mic;
    const Samples& far = s.far;
    Samples ours, spectral;
    if (!Run(rate, mic, far, false, &ours) || !Run(rate, mic, far, true, &spectral)) {
      std::fprintf(stderr, "voice_rorira_report: the library refused the %d Hz scene\n", rate);
      return 1;
    }
    const std::string scene = "echo_" + std::to_string(rate / 1000) + "k";
    if (!Write(dir, scene + "_mic", rate, mic) || !Write(dir, scene + "_far", rate, far) ||
        !Write(dir, scene + "_ours", rate, ours) ||
        !Write(dir, scene + "_spectral", rate, spectral)) {
      std::fprintf(stderr, "voice_rorira_report: cannot write into %s\n", dir.c_str());
      return 1;
    }
    const int32_t n0 = far_only + rate;
    for (const auto& [who, x] :
         {std::pair<const char*, const Samples*>{"adaptive", &ours}, {"spectral", &spectral}}) {
      std::printf("%s %s: ERLE %5.1f dB, noise attenuation %5.1f dB\n", scene.c_str(), who,
                  kit::ErleDb(mic, *x, far_only / 2, far_only),
                  kit::RmsDb(mic, n0, total) - kit::RmsDb(*x, n0, total));
    }
  }
  return 0;
}
