// Direction report: the direction estimator's moving-talker scene (talker at
// 30 degrees, then at 210 after 2 s of talk, diffuse noise 10 dB below, the
// kit's 3 cm square array at 16 kHz) and the four fixed directions. Writes
// into the output folder direction_<name>_map.tsv (time, degree, azimuth map
// byte) and direction_<name>_truth.tsv (time, talker azimuth while it talks);
// prints the share of speech frames with the talker's sector chosen. Then
// the two-talker scene (read speech from 30 and 150 degrees) through the
// direction-window gain looking at 30: direction_gain_two_talkers.tsv holds
// its per-bin gain, a row a 20 ms frame, and the talkers' level changes are
// printed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "voice/vx_direction_scenes.h"

namespace {

bool Scene(const std::string& out, const std::string& name, int32_t deg, int32_t deg2) {
  const auto frames = vx::kit::RunDirectionScene(deg, deg2, 2.0, deg2 >= 0 ? 4.0 : 3.0, true);
  FILE* map = std::fopen((out + "/direction_" + name + "_map.tsv").c_str(), "w");
  FILE* truth = std::fopen((out + "/direction_" + name + "_truth.tsv").c_str(), "w");
  if (map == nullptr || truth == nullptr) {
    std::fprintf(stderr, "direction_report: cannot write into %s\n", out.c_str());
    if (map) std::fclose(map);
    if (truth) std::fclose(truth);
    return false;
  }
  int32_t speech = 0, right = 0;
  for (const auto& f : frames) {
    for (int32_t a = 0; a < 360; ++a) std::fprintf(map, "%.2f\t%d\t%d\n", f.time_s, a, f.map[a]);
    std::fprintf(map, "\n");
    if (f.truth >= 0 && f.active) {
      std::fprintf(truth, "%.2f\t%d\n", f.time_s, f.truth);
      ++speech;
      right += f.primary == vx::kit::SquareSectorOf(f.truth);
    }
  }
  std::fclose(map);
  std::fclose(truth);
  std::printf("%-8s talker sector chosen in %5.1f %% of %d speech frames\n", name.c_str(),
              speech ? 100.0 * right / speech : 0.0, speech);
  return true;
}

bool TwoTalkerGains(const std::string& out) {
  const vx::kit::TwoTalkers scene(3.0);
  if (scene.n == 0) {
    std::fprintf(stderr, "direction_report: no rendered speech (build voice_speech_files)\n");
    return false;
  }
  std::vector<std::vector<int16_t>> gains;
  const vx::kit::DirectionGainRun r = vx::kit::RunTwoTalkerDirectionGain(scene, 30, 60, &gains);
  FILE* f = std::fopen((out + "/direction_gain_two_talkers.tsv").c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "direction_report: cannot write into %s\n", out.c_str());
    return false;
  }
  for (const auto& row : gains) {
    for (size_t k = 0; k < row.size(); ++k) std::fprintf(f, k ? " %.3f" : "%.3f", row[k] / 16384.0);
    std::fprintf(f, "\n");
  }
  std::fclose(f);
  std::printf("two talkers, window of 60 degrees at 30: talker at 30 %+.1f dB, at 150 %+.1f dB\n",
              10 * std::log10(r.near_out / r.near_in), 10 * std::log10(r.far_out / r.far_in));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  bool ok = Scene(out, "moving", 30, 210);
  for (const int32_t deg : {30, 120, 210, 300}) ok = Scene(out, std::to_string(deg), deg, -1) && ok;
  ok = TwoTalkerGains(out) && ok;
  return ok ? 0 : 1;
}
