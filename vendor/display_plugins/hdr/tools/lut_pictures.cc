// Pictures of the 3D LUT paths: a synthetic HDR10 frame (a grey PQ ramp up
// to 1000 nits above BT.2020 colour bars at 1000 nits; for the HLG path the
// same frame HLG-coded) through each path's LUT, as PNG files, and the grey
// tone curves of the paths as a table for plotting.
//
//   hdr_lut_pictures <output folder>
//
// writes frame_input.png (the PQ signal as it is), frame_static.png,
// frame_histogram.png, frame_hlg.png (the LUT outputs: gamma 2.2 in the
// DCI-P3 blending space, shown as they are) and tone_curves.dat (content
// nits, then the panel-relative light of each path).
#include <android/log_capture.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hdr/hdr_algorithm.h"

namespace {

// Renders synthetic frames through the library's 3D LUTs and saves the results as pictures and a
// table. MakeFrame produces 10-bit codes, MakeLut asks the library for one LUT per path, and Apply
// interpolates in it for each pixel. The LUTs stay in the path array, because the tone curve table
// samples them again after the pictures are written. Library calls sit between Init and Release.
constexpr int kWidth = 1024;
constexpr int kHeight = 512;
constexpr int kMax10 = 1023;

// Maps absolute light to a 0 to 1 signal, with 10000 nits as full scale and anything beyond
// clamped. 1000 nits gives about 0.752, which is 10-bit code 769.
double PqEncode(double nits) {
  constexpr double m1 = 0.1593017578125, m2 = 78.84375;
  constexpr double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  double y = std::pow(std::clamp(nits / 10000.0, 0.0, 1.0), m1);
  return std::pow((c1 + c2 * y) / (1.0 + c3 * y), m2);
}

// The square-root and logarithmic parts meet at 1/12, where both give 0.5; scene light 1.0 gives
// signal 1.0.
double HlgEncode(double scene) {  // scene light 0..1
  constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  return scene <= 1.0 / 12.0 ? std::sqrt(3.0 * scene) : a * std::log(12.0 * scene - b) + c;
}

struct Frame {
  std::vector<float> rgb = std::vector<float>(size_t(kWidth) * kHeight * 3);  // 10-bit codes
  float* at(int x, int y) { return &rgb[(size_t(y) * kWidth + x) * 3]; }
};

// The grey ramp (top) and eight bars (bottom), each component `top` or 0.
Frame MakeFrame(bool hlg) {
  Frame f;
  const double top = hlg ? HlgEncode(1.0) : PqEncode(1000.0);
  static constexpr int kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                      {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      float* p = f.at(x, y);
      if (y < kHeight / 2) {
        double t = double(x) / (kWidth - 1);
        // Cubing t gives the dark levels more columns: halfway across, the PQ ramp is at 125 nits
        // instead of 500. The HLG ramp is linear in scene light.
        double code = hlg ? HlgEncode(t) : PqEncode(1000.0 * t * t * t);  // even in the signal
        p[0] = p[1] = p[2] = float(code * kMax10);
      } else {
        // Each bar is 128 pixels wide; the last column, 1023, still gives index 7.
        const int* bar = kBars[x * 8 / kWidth];
        for (int c = 0; c < 3; ++c) p[c] = float(bar[c] * top * kMax10);
      }
    }
  }
  return f;
}

// The LUT at one 10-bit colour, by tetrahedral interpolation over its grid
// (greys read only the grey diagonal).
void Apply(const Tm3DLutsOutput& lut, const float in[3], float out[3]) {
  const int n = int(lut.lut_size);
  // Input codes are 10-bit, so they are multiplied by 4 to compare with a 12-bit grid.
  const double scale = lut.grid_bit_depth == 10 ? 1.0 : 4.0;
  int cell[3];
  double t[3];
  for (int c = 0; c < 3; ++c) {
    double v = in[c] * scale;
    // The search stops at cell n - 2 so that grid point i + 1 exists. A value above the last grid
    // point stays in that cell and its fraction clamps to 1.
    int i = 0;
    while (i + 2 < n && lut.grid[i + 1][c] <= v) ++i;
    double lo = lut.grid[i][c], hi = lut.grid[i + 1][c];
    cell[c] = i;
    // Two equal grid points would divide by zero, so such a cell uses its lower corner.
    t[c] = hi > lo ? std::clamp((v - lo) / (hi - lo), 0.0, 1.0) : 0.0;
  }
  int order[3] = {0, 1, 2};  // channels by falling fraction
  std::sort(order, order + 3, [&](int a, int b) { return t[a] > t[b]; });
  int corner[3] = {cell[0], cell[1], cell[2]};
  // The weights sum to 1. Fractions 0.5, 0.2, 0.7 give the order 2, 0, 1 and weights 0.3, 0.2,
  // 0.3, 0.2. When all three fractions are equal, the two middle weights are 0, which keeps greys
  // on the diagonal.
  const double weights[4] = {1.0 - t[order[0]], t[order[0]] - t[order[1]],
                             t[order[1]] - t[order[2]], t[order[2]]};
  double sum[3] = {};
  for (int step = 0; step < 4; ++step) {
    // The walk goes from the cell's low corner to its high corner, raising one channel per step,
    // largest fraction first.
    if (step > 0) ++corner[order[step - 1]];
    // Red varies fastest in the entry array and blue slowest.
    const uint32_t* e = lut.entries[(corner[2] * n + corner[1]) * n + corner[0]];
    for (int c = 0; c < 3; ++c) sum[c] += weights[step] * e[c];
  }
  for (int c = 0; c < 3; ++c) out[c] = float(sum[c]);
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so this branch must release both the PNG
  // structures and the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y) {
    png_write_row(png, const_cast<png_bytep>(&rgb[size_t(y) * kWidth * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a failure here also means the picture was not fully written.
  return std::fclose(file) == 0;
}

std::vector<uint8_t> To8Bit(const Frame& f, double full_scale) {
  std::vector<uint8_t> out(f.rgb.size());
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = uint8_t(std::lround(std::clamp(f.rgb[i] / full_scale, 0.0, 1.0) * 255.0));
  }
  return out;
}

template <typename T>
HdrPropertyPayload Descriptor(uint32_t type, T* record) {
  // The payload carries the record's address as an integer, so the record must outlive the call
  // that uses it.
  return {uint32_t(sizeof(T)), type, reinterpret_cast<uintptr_t>(record)};
}

// `hlg` selects both the source frame and the transfer given to the library; `histogram` decides
// whether the analysis runs before the LUT call.
struct PathLut {
  const char* name;
  bool hlg;
  bool histogram;
  std::unique_ptr<Tm3DLutsOutput> lut = std::make_unique<Tm3DLutsOutput>();
};

// Returns the library's result code, 0 on success. The caller must still check `valid`, since a
// call can succeed without producing a LUT.
int MakeLut(HdrLibInterface* lib, const Frame& frame, PathLut& path) {
  auto input = std::make_unique<TmLutsInput>();
  *input = {};
  // Transfer 18 is HLG and 16 is PQ; primaries 9 are BT.2020.
  input->meta.transfer = path.hlg ? 18 : 16;
  input->meta.colorPrimaries = 9;
  input->meta.range = 1;
  input->meta.mastering.present = 1;
  input->meta.mastering.max_luminance = 1000;
  input->meta.content_light.present = 1;
  input->meta.content_light.max_cll = 1000;
  input->meta.content_light.max_fall = 250;
  input->blend_gamut = HDR_COLOR_SPACE_DCI_P3;
  input->blend_gamma = 2;  // gamma 2.2
  input->lut_bit_depth = 10;
  input->sdr_brightness_ratio = 1.0f;
  auto derived = std::make_unique<DerivedBuffered>();
  *derived = {};
  std::vector<uint32_t> bins(kHistogramBins, 0);
  if (path.histogram) {
    for (size_t i = 0; i < frame.rgb.size(); i += 3) {
      // A pixel counts once, under its largest component: a pure red bar pixel at 1000 nits lands
      // in bin 769, not in bin 0.
      float m = std::max({frame.rgb[i], frame.rgb[i + 1], frame.rgb[i + 2]});
      ++bins[size_t(std::clamp(int(std::lround(m)), 0, kMax10))];
    }
    HdrHistogram hist{bins.data(), kHistogramBins, kWidth, kHeight};
    TmMetaDataInput analysis{};
    analysis.buffered = derived.get();
    analysis.meta = &input->meta;
    analysis.histogram = &hist;
    auto in = Descriptor(HdrProperty_AnalyzeMetadata, &analysis);
    auto out = Descriptor(HdrProperty_ProcessedMetadata, &derived->pending);
    // The analysis has to fill `pending` before the LUT call, which reaches it through
    // `input->derived`. Without a histogram that pointer stays null.
    if (int rc = lib->Call(HdrCall_CheckMetadata, in, out); rc != 0) return rc;
    input->derived = derived.get();
  }
  *path.lut = {};
  auto in = Descriptor(HdrProperty_TmLutsInput, input.get());
  auto out = Descriptor(HdrProperty_TmLutsOutput, path.lut.get());
  return lib->Call(HdrCall_Tm3DLuts, in, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  vek::android_log::ScopedCapture quiet(true);
  HdrLibInterface* lib = GetHdrLibInterface();
  lib->Init();
  const Frame pq_frame = MakeFrame(false);
  const Frame hlg_frame = MakeFrame(true);
  PathLut paths[] = {{"static", false, false}, {"histogram", false, true}, {"hlg", true, false}};
  int status = 0;
  if (!WritePng(dir + "/frame_input.png", To8Bit(pq_frame, kMax10))) status = 1;
  for (PathLut& path : paths) {
    const Frame& source = path.hlg ? hlg_frame : pq_frame;
    if (int rc = MakeLut(lib, source, path); rc != 0 || path.lut->valid != 1) {
      std::fprintf(stderr, "%s: 3D LUT failed (%d)\n", path.name, rc);
      status = 1;
      continue;
    }
    Frame mapped;
    for (size_t i = 0; i < source.rgb.size(); i += 3) {
      Apply(*path.lut, &source.rgb[i], &mapped.rgb[i]);
    }
    // Output codes are scaled by the LUT's own depth, so 10 bits gives 1023 as white.
    const double full = double((1u << path.lut->lut_bit_depth) - 1);
    if (!WritePng(dir + "/frame_" + path.name + ".png", To8Bit(mapped, full))) status = 1;
    std::printf("%s: custom grid %d, grid top %u\n", path.name, int(path.lut->custom_grid),
                path.lut->grid[16][0]);
  }
  // The grey tone curves: content light in nits against panel-relative
  // light (gamma 2.2 decoded).
  FILE* table = std::fopen((dir + "/tone_curves.dat").c_str(), "w");
  if (table == nullptr) return 1;
  std::fprintf(table, "# nits static histogram hlg(scene light x 1000)\n");
  for (int step = 1; step <= 200; ++step) {
    // Cubic spacing again favours the dark end: step 100 is 125 nits and step 200 is 1000.
    const double nits = 1000.0 * std::pow(double(step) / 200, 3.0);
    std::fprintf(table, "%.4f", nits);
    for (PathLut& path : paths) {
      // For HLG the nits column is read as scene light times 1000, so all paths share one axis.
      const double code = path.hlg ? HlgEncode(nits / 1000.0) : PqEncode(nits);
      const float in[3] = {float(code * kMax10), float(code * kMax10), float(code * kMax10)};
      float out[3];
      Apply(*path.lut, in, out);
      // Green stands for the grey level. Dividing by 1023 matches the 10-bit depth MakeLut
      // requests; code 512 decodes to about 0.218.
      std::fprintf(table, " %.5f", std::pow(out[1] / double(kMax10), 2.2));
    }
    std::fprintf(table, "\n");
  }
  if (std::fclose(table) != 0) status = 1;
  lib->Release();
  return status;
}
