// Seeds of hdr_analysis_fuzz (its input layout is in hdr_analysis_fuzz.cc):
//   hdr_analysis_fuzz_seeds vendor/display_plugins/hdr/fuzz_corpus/analysis
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

// Builds three binary seeds, each from one Frame whose defaults describe a full-range PQ frame
// without metadata. Picture makes the brightness histogram, main changes copies of a Frame to
// reach other cases, and Encode turns each into a header followed by the bins. The writer must be
// opened before a seed is added, and its Finish result becomes the exit code.
struct Frame {
  uint32_t range = 1, transfer = 16, mastering_max = 0, mastering = 0, max_cll = 0, cll = 0;
  uint32_t level = 200, levels = 255, lux = 0, als = 0, width = 1080, height = 2400;
  std::vector<uint32_t> bins;
};

vek::fuzz::Seed Encode(const Frame& f) {
  // The order of these words is the input layout. The last word is the bin count, so a frame
  // without a histogram ends in 0 and has no bins after it.
  const uint32_t header[13] = {f.range,
                               f.transfer,
                               f.mastering_max,
                               f.mastering,
                               f.max_cll,
                               f.cll,
                               f.level,
                               f.levels,
                               f.lux,
                               f.als,
                               f.width,
                               f.height,
                               uint32_t(f.bins.size())};
  vek::fuzz::Seed seed;
  vek::fuzz::Append(seed, header);
  vek::fuzz::Append(seed, f.bins);
  return seed;
}

// A frame's pixels spread over the codes like a dim picture with highlights.
std::vector<uint32_t> Picture(uint32_t pixels) {
  std::vector<uint32_t> bins(1024, 0);
  for (int code = 0; code < 1024; ++code) {
    // The bell curve sums to about 212 (120 times the square root of pi), so the bins add up to
    // roughly the pixel count. For 2592000 pixels, code 400 gets 12226, and codes above about 768
    // truncate to 0.
    bins[size_t(code)] = uint32_t(pixels * std::exp(-std::pow((code - 400) / 120.0, 2)) / 212.0);
  }
  return bins;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter out;
  if (!out.Open(argc, argv)) return 2;
  Frame pq;
  pq.bins = Picture(1080 * 2400);
  out.Add("pq_histogram", Encode(pq));
  Frame limited = pq;
  limited.range = 0;
  limited.mastering = 1;
  limited.mastering_max = 1000;
  limited.cll = 1;
  limited.max_cll = 800;
  limited.als = 1;
  limited.lux = 300;
  out.Add("limited_static_ambient", Encode(limited));
  Frame backlight_only;
  backlight_only.transfer = 18;
  out.Add("hlg_backlight_only", Encode(backlight_only));
  return out.Finish();
}
