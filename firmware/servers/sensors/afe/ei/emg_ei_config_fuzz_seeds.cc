// Writes the seeds of emg_ei_config_fuzz: "emg" and "ei" nodes of an
// operation, with node paths relative to the operation's node.
//
// Usage: emg_ei_config_fuzz_seeds OUT_DIR
//
// To regenerate the checked-in corpus, from the source tree:
//   build/host/firmware/servers/sensors/afe/ei/emg_ei_config_fuzz_seeds
//   firmware/servers/sensors/afe/ei/fuzz_corpus

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr char kEmg[] =
    "+emg\nina_gain=5.09\nrld_as_ugb=1\nconvert_adc_to_mv=0\nrbias_sw_matrix=65793\n"
    "ecg_inp_matrix=1\necg_inm_matrix=2\necg_rld_matrix=4\nbia_inm=8\nbia_inp=16\nuse_bia=1\n"
    "sign_mask=3\n";

std::string Ei(int states, bool short_rint) {
  std::string script =
      "+ei\nina_gain=2.04\noutm=1\noutp=2\ninm=4\ninp=8\ndecimation_factor=8\n"
      "decimation_ignore=2\nbase_samples=16\ncalib_samples=32\nsign_mask=1\nchannels=2\n";
  if (short_rint) script += "short_rint_bia=1\n";
  for (int i = 0; i < states; ++i) {
    script += "+ei/" + std::to_string(i) + "\noutm=" + std::to_string(i % 4) +
              "\noutp=" + std::to_string((i + 1) % 4) + "\ninm=2\ninp=3\n";
  }
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  std::filesystem::create_directories(out);
  auto write = [&](const std::string& name, const std::string& body) {
    std::ofstream(out / name, std::ios::binary) << body;
  };
  write("emg", kEmg);
  write("ei_default_only", Ei(0, false));
  write("ei_four_states", Ei(4, true));
  write("ei_eighteen_states", Ei(18, false));
  write("emg_and_ei", std::string(kEmg) + Ei(2, true));
  std::printf("5 seeds in %s\n", out.c_str());
  return 0;
}
