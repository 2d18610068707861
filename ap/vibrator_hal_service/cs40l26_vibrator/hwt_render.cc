// hwt_render: renders each entry of a haptic waveform table file as the
// vibrator service does, to a 48 kHz WAV file (32-bit float, mono) and a
// PNG plot of its samples (the harmonic rendering of a PWLE entry drawn
// beside them).
//   hwt_render [--f0 HZ] <table file> <output folder>
// Writes "<position>_<NAME>.wav" and "<position>_<NAME>.png" per rendered
// entry and prints a line per entry; f0 defaults to 170 Hz.

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "cs40l26_vibrator/hwt.h"

namespace {

using cs40l26_vibrator::hwt::HwtEffects;

// Plot size in pixels. The margin is taken off each side, which leaves an area of 740 by 240 for
// the curves.
constexpr int kWidth = 800;
constexpr int kHeight = 300;
constexpr int kMargin = 30;

// Writes the lowest byte first whatever the host's byte order, as WAV needs: 0x01020304 becomes 04
// 03 02 01.
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Builds the whole file in memory and writes it in one go. The header takes 58 bytes: 12 for RIFF
// and WAVE, 26 for the format chunk, 12 for the fact chunk and 8 to open the data chunk.
bool WriteWav(const std::string& path, const std::vector<float>& samples, uint32_t rate) {
  std::string out = "RIFF";
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 4);
  // Counts what follows this field: the WAVE tag and three chunks, each with its 8-byte head. For
  // 1152 samples that is 4 + 26 + 12 + 4616 = 4658, or 8 less than the file size.
  Put32(out, 4 + (8 + 18) + (8 + 4) + (8 + data_bytes));
  out += "WAVEfmt ";
  // The chunk has 18 bytes rather than 16 because a float format also carries an extension size,
  // written as the zero below.
  Put32(out, 18);
  Put16(out, 3);  // IEEE float
  Put16(out, 1);
  Put32(out, rate);
  Put32(out, rate * 4);
  Put16(out, 4);
  Put16(out, 32);
  Put16(out, 0);
  out += "fact";
  Put32(out, 4);
  // The fact chunk holds samples per channel, which with one channel is the full count.
  Put32(out, static_cast<uint32_t>(samples.size()));
  out += "data";
  Put32(out, data_bytes);
  for (float s : samples) {
    uint32_t bits = 0;
    // Copies the bit pattern; a numeric conversion would change the value.
    std::memcpy(&bits, &s, 4);
    Put32(out, bits);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts
  // because buffered data may fail only at that point.
  return std::fclose(file) == 0 && written;
}

// Draws one curve. The span sets the horizontal scale separately from the curve's own length, so
// two curves drawn with the same span line up in time.
void Trace(cairo_t* cr, const std::vector<float>& samples, size_t span, double top, double height) {
  if (samples.empty()) return;
  // Puts sample span - 1 on the right margin: with a span of 1152, 1151 steps cover 740 pixels.
  // The fallback to 1 avoids dividing by zero for a single sample.
  const double x_scale =
      static_cast<double>(kWidth - 2 * kMargin) / static_cast<double>(span > 1 ? span - 1 : 1);
  const double mid = top + height / 2;
  // At most two points per pixel column: the lowest and highest sample.
  const size_t per_column = std::max<size_t>(1, samples.size() / (kWidth - 2 * kMargin));
  for (size_t i = 0; i < samples.size(); i += per_column) {
    float lo = samples[i], hi = samples[i];
    for (size_t k = i; k < std::min(samples.size(), i + per_column); ++k) {
      lo = std::min(lo, samples[k]);
      hi = std::max(hi, samples[k]);
    }
    const double x = kMargin + static_cast<double>(i) * x_scale;
    if (i == 0) {
      // Cairo's y axis points down, hence the subtraction. With the middle at 150 and a height of
      // 240, a sample of 1 lands at 30 and -1 at 270.
      cairo_move_to(cr, x, mid - hi * height / 2);
    } else {
      cairo_line_to(cr, x, mid - hi * height / 2);
    }
    cairo_line_to(cr, x, mid - lo * height / 2);
  }
  // Stroking also clears the path, so the next curve starts afresh.
  cairo_stroke(cr);
}

bool WritePlot(const std::string& path, const std::string& title, const std::vector<float>& samples,
               const std::vector<float>* harmonic) {
  // On failure cairo returns an error surface rather than null. Drawing on it does nothing, and
  // writing the PNG then reports the failure.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const double top = kMargin, height = kHeight - 2 * kMargin;
  cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, kMargin, top, kWidth - 2 * kMargin, height);
  cairo_move_to(cr, kMargin, top + height / 2);
  cairo_line_to(cr, kWidth - kMargin, top + height / 2);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  cairo_move_to(cr, kMargin, kMargin - 10);
  cairo_show_text(cr, title.c_str());
  // The harmonic curve uses this span as well, so both share one time axis.
  const size_t span = samples.size();
  if (harmonic != nullptr) {
    // The harmonic rendering reaches 2.17 times the level: drawn at half scale.
    std::vector<float> half(harmonic->size());
    for (size_t i = 0; i < half.size(); ++i) half[i] = (*harmonic)[i] / 2;
    cairo_set_source_rgb(cr, 0.9, 0.5, 0.1);
    Trace(cr, half, span, top, height);
  }
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
  // Drawn last so that it lies on top of the harmonic curve.
  Trace(cr, samples, span, top, height);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

constexpr char kUsage[] =
    "usage: hwt_render [--f0 HZ] <table file> <output folder>\n"
    "Renders each entry of a haptic waveform table file as the vibrator service does\n"
    "(F0-relative frequencies from --f0, 170 Hz by default) to <position>_<NAME>.wav\n"
    "(48 kHz, 32-bit float) and <position>_<NAME>.png (its samples, a PWLE entry's\n"
    "harmonic rendering in orange at half scale).\n";

// Exit status 2 marks a wrong command line; failures to load or write give 1.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  float f0 = 170.0f;
  int arg = 1;
  // The option is recognised only as the first argument, and only when something follows it.
  if (arg + 1 < argc && std::strcmp(argv[arg], "--f0") == 0) {
    char* end = nullptr;
    f0 = std::strtof(argv[arg + 1], &end);
    // Refuses text without a number ("abc"), trailing characters ("170Hz"), the "inf" and "nan"
    // that strtof accepts, and values that are not positive.
    if (end == argv[arg + 1] || *end != '\0' || !std::isfinite(f0) || f0 <= 0) return Usage();
    arg += 2;
  }
  if (argc - arg != 2) return Usage();
  const std::string table = argv[arg];
  const std::string folder = argv[arg + 1];
  auto effects = cs40l26_vibrator::hwt::LoadHwtFile(table, f0);
  if (!effects.ok()) {
    std::fprintf(stderr, "hwt_render: %s: %s\n", table.c_str(), effects.error().ToString().c_str());
    return 1;
  }
  const HwtEffects& list = effects.value();
  for (size_t j = 0; j < list.size(); ++j) {
    const std::string& name = cs40l26_vibrator::hwt::EntryName(j);
    if (!list[j].has_value()) {
      std::printf("%zu %s: skipped\n", j, name.c_str());
      continue;
    }
    const auto* pwle = std::get_if<pcm_gen::PwleType>(&*list[j]);
    const auto* pcm = std::get_if<pcm_gen::PcmType>(&*list[j]);
    // An effect holds one of the two types, so when it is not PWLE the pcm pointer is set.
    const std::vector<float>& samples = pwle != nullptr ? pwle->samples : pcm->samples;
    const float tail = pwle != nullptr ? pwle->tail : pcm->tail;
    const std::string base = folder + "/" + std::to_string(j) + "_" + name;
    char title[160];
    std::snprintf(title, sizeof title, "%zu %s: %s, %zu samples (%.1f ms, braking %.1f ms)", j,
                  name.c_str(), pwle != nullptr ? "PWLE" : "PCM", samples.size(),
                  static_cast<double>(samples.size()) * 1000.0 / pcm_gen::kSampleRate,
                  static_cast<double>(tail) * 1000.0);
    // The first failed write ends the run, and files of earlier entries stay behind. The output
    // folder has to exist already, since fopen does not create it.
    if (!WriteWav(base + ".wav", samples, pcm_gen::kSampleRate) ||
        !WritePlot(base + ".png", title, samples,
                   pwle != nullptr ? &pwle->harmonic_samples : nullptr)) {
      std::fprintf(stderr, "hwt_render: cannot write %s: %s\n", base.c_str(), std::strerror(errno));
      return 1;
    }
    std::printf("%s\n", title);
  }
  // Drops the font caches the plots' titles filled.
  cairo_debug_reset_static_data();
  // Has to follow the cairo reset, because cairo's caches hold fontconfig objects until then.
  FcFini();
  return 0;
}
