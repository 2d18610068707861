// The content analysis on any histogram and metadata: the input is a header
// (range, transfer, mastering maximum and presence, MaxCLL and presence,
// backlight level and range, lux and its flag, width, height, bin count:
// 13 little-endian u32), then the bins. The bins are an exact-size copy, so
// a read past them is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "hdr/content_analysis.h"

namespace {
uint64_t FixedClock() { return 5'000'000; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 13 * 4;
  if (size < kHeader) return 0;
  uint32_t h[13];
  std::memcpy(h, data, kHeader);
  const size_t available = (size - kHeader) / 4;
  const uint32_t count = h[12] % 2048;
  std::unique_ptr<uint32_t[]> bins(new uint32_t[count == 0 ? 1 : count]());
  std::memcpy(bins.get(), data + kHeader, 4 * std::min<size_t>(available, count));

  static TMC::TMParams_perCase params = [] {
    TMC::TMParams_perCase p{};
    TMC::set_default_vals(p);
    TMC::SetAnalysisClock(FixedClock);
    return p;
  }();
  auto meta = std::make_unique<ColorMetaData>();
  *meta = {};
  meta->range = h[0] & 1;
  meta->transfer = h[1] % 20;
  meta->mastering.max_luminance = h[2];
  meta->mastering.present = h[3] & 1;
  meta->content_light.max_cll = h[4];
  meta->content_light.present = h[5] & 1;
  auto buffered = std::make_unique<DerivedBuffered>();
  *buffered = {};
  HdrHistogram hist{bins.get(), count, h[10], h[11]};
  TmMetaDataInput input{};
  input.buffered = buffered.get();
  input.meta = meta.get();
  input.histogram = &hist;
  input.backlight = {uint16_t(h[6]), uint16_t(h[7])};
  input.als_lux = int32_t(h[8]);
  input.als_valid = uint8_t(h[9] & 1);
  // Twice: the second frame runs the filters against the first.
  TMC::ToneMapping_HistAnalysis(input, params, buffered->pending);
  buffered->active = buffered->pending;
  TMC::ToneMapping_HistAnalysis(input, params, buffered->pending);
  return 0;
}
