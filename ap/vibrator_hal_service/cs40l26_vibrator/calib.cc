/*
 * Turns calibration measurements into a peaking filter for the chip. CalData::load takes
 * fixed-point hex texts from the calibration file or, if that file can't be used, from the chip's
 * own sysfs attributes, and converts them to floats. Texts that came from the file are then
 * written to the chip. ComputeDvlPeq derives the filter from f0 and the config, and load writes
 * its coefficients as one joined string whichever source was used. Errors travel back as Result
 * values, and the first one ends the load.
 */
#include "cs40l26_vibrator/calib.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

#include "pathroot/pathroot.h"
#include "sys_utils/q_num.h"
#include "sys_utils/unique_fd.h"
#include "vibhal/text.h"
#include "vibhal/tracing.h"

namespace cs40l26_vibrator::calib {
namespace {

using sys_utils::QFormat;
using vibhal::Error;
using vibhal::Result;
using vibhal::tracing::Level;

constexpr char kTarget[] = "cs40l26_vibrator::calib";
constexpr char kF0Stored[] = "calibration/f0_stored";
constexpr char kRedcStored[] = "calibration/redc_stored";
constexpr char kDvlPeqCoefficients[] = "calibration/dvl_peq_coefficients";
// The last number is the count of fraction bits: f0 text 0x2A8000 is 2785280, and divided by 2^14
// that gives 170 Hz.
constexpr QFormat kF0Format{false, 9, 14};
constexpr QFormat kRedcFormat{false, 8, 15};
constexpr QFormat kQFormat{false, 7, 16};
// Signed, as the filter has negative terms. With 20 fraction bits, 1.0 becomes 0x100000.
constexpr QFormat kCoefficientFormat{true, 3, 20};
constexpr float kSampleRateHz = 48000.0f;

// Values stay as text so that the chip receives the same characters the file held, not a
// re-encoded number. q is empty when the values came from sysfs, which is read for f0 and redc
// only.
struct Texts {
  std::string f0;
  std::string redc;
  std::optional<std::string> q;
};

void Info(const std::string& message) { vibhal::tracing::Emit(Level::kInfo, kTarget, message); }

Result<std::string> ReadText(const std::string& path) {
  sys_utils::UniqueFd file(vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return sys_utils::SystemError(errno);
  std::string bytes;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(file.get(), buffer, sizeof(buffer));
    // A read interrupted by a signal has delivered nothing, so it is tried again rather than
    // reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sys_utils::SystemError(errno);
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  // Checked on the joined text, because a multi-byte character may straddle two reads.
  if (!vibhal::IsUtf8(bytes)) return Error("stream did not contain valid UTF-8");
  return bytes;
}

// The three values of the calibration file.
Result<Texts> ReadCalibrationFile(const std::string& path) {
  Result<std::string> text = ReadText(path);
  if (!text.ok())
    return std::move(text.error()).Context("Could not read calibration file at: " + path);
  std::map<std::string, std::string> values;
  std::string_view rest = text.value();
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline leaves rest empty, which ends the loop after that line is
    // handled.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    // Lines without a colon are skipped, so comments and blank lines are allowed.
    if (colon == std::string_view::npos) continue;
    // Assignment lets a repeated key replace the earlier one: the last line wins.
    values[std::string(vibhal::TrimWhitespace(line.substr(0, colon)))] =
        std::string(vibhal::TrimWhitespace(line.substr(colon + 1)));
  }
  Texts texts;
  for (const auto& [key, out] : {std::pair<const char*, std::string*>{"f0_measured", &texts.f0},
                                 {"redc_measured", &texts.redc}}) {
    auto found = values.find(key);
    // Only a missing key fails here. A key with an empty value passes, and the conversion in load
    // then rejects it without falling back to sysfs.
    if (found == values.end()) {
      return Error(std::string("Key '") + key + "' not found in calibration file");
    }
    *out = found->second;
  }
  auto q = values.find("q_measured");
  if (q == values.end()) return Error("Key 'q_measured' not found in calibration file");
  texts.q = q->second;
  return texts;
}

// The largest float prints 39 digits before the point, so 64 bytes hold any value.
std::string TwoDecimals(float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(value));
  return text;
}

}  // namespace

std::string DvlPeqCoeffs::ToString() const {
  auto list = [](const std::array<float, 3>& values) {
    return "[" + vibhal::FloatText(values[0]) + ", " + vibhal::FloatText(values[1]) + ", " +
           vibhal::FloatText(values[2]) + "]";
  };
  return "DvlPeqCoeffs { num: " + list(num) + ", den: " + list(den) + " }";
}

// Builds a second-order peaking filter centred on f0, with unity gain at 0 Hz and at half the
// sample rate. Each term is divided by n, which makes den[0] exactly 1.
DvlPeqCoeffs ComputeDvlPeq(float f0, const config::Config& config) {
  const float omega = 2.0f * std::numbers::pi_v<float> * f0 / kSampleRateHz;
  const float alpha = std::sin(omega) / (2.0f * config.dvl_q_factor);
  // The peak gain is 1 / a^2, that is non-f0 volts over f0 volts. With 1 V and 4 V, a is 0.5 and
  // the gain is 4.
  const float a = std::sqrt(config.dvl_lra_f0_v / config.dvl_lra_non_f0_v);
  const float n = 1.0f + a * alpha;
  const float cos_omega = std::cos(omega);
  DvlPeqCoeffs coeffs;
  coeffs.num = {(1.0f + alpha / a) / n, -2.0f * cos_omega / n, (1.0f - alpha / a) / n};
  // The two feedback terms have the opposite sign to the textbook denominator, because the chip
  // adds them instead of subtracting them.
  coeffs.den = {1.0f, 2.0f * cos_omega / n, (a * alpha - 1.0f) / n};
  return coeffs;
}

Result<CalData> CalData::load(const sys_utils::SysfsController& sysfs, const config::Config& config,
                              const std::string& cal_path) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "load",
                             {{"cal_path", cal_path}, {"config", config.ToString()}});
  CalData data;
  Result<Texts> from_file = ReadCalibrationFile(cal_path);
  Texts texts;
  if (from_file.ok()) {
    texts = std::move(from_file.value());
  } else {
    vibhal::tracing::Emit(Level::kWarn, kTarget,
                          "Failed to load from cal file '" + cal_path + "' (Reason: " +
                              from_file.error().message() + "). Falling back to sysfs.");
    // Both attributes must be readable here; there is no further source to try.
    for (const auto& [attribute, out] :
         {std::pair<const char*, std::string*>{kF0Stored, &texts.f0}, {kRedcStored, &texts.redc}}) {
      Result<std::string> stored = sysfs.read(attribute);
      if (!stored.ok()) return std::move(stored.error());
      *out = stored.value();
    }
  }

  // Every value is converted before the chip is written: a bad value leaves
  // the chip's stored calibration as it was.
  Result<float> f0 = kF0Format.f32_from_qhex(texts.f0);
  if (!f0.ok()) return std::move(f0.error());
  Result<float> redc = kRedcFormat.f32_from_qhex(texts.redc);
  if (!redc.ok()) return std::move(redc.error());
  if (texts.q.has_value()) {
    // q is converted even though the filter doesn't use it, so a malformed q fails the load.
    Result<float> q = kQFormat.f32_from_qhex(*texts.q);
    if (!q.ok()) return std::move(q.error());
    data.q = q.value();
  }
  data.f0 = f0.value();
  data.redc = redc.value();

  // Values that came from sysfs are already on the chip and are not written back.
  if (from_file.ok()) {
    if (vibhal::Status written = sysfs.write(kF0Stored, texts.f0); !written.ok()) {
      return std::move(written.error());
    }
    if (vibhal::Status written = sysfs.write(kRedcStored, texts.redc); !written.ok()) {
      return std::move(written.error());
    }
    // Reading q is valid in this branch: ReadCalibrationFile sets it whenever it succeeds.
    Info("Parse cs40l26.cal successfully: f0=" + texts.f0 + ", redc=" + texts.redc +
         ", q=" + *texts.q);
  } else {
    Info("Loaded from sysfs: f0=" + texts.f0 + ", redc=" + texts.redc);
  }

  Info("Loaded Calibration Data: F0=" + TwoDecimals(data.f0) +
       " Hz, Redc=" + TwoDecimals(data.redc) +
       " \u03A9, Q=" + (data.q ? "Some(" + vibhal::FloatText(*data.q) + ")" : "None") + ".");

  data.dvl_peq_coeffs = ComputeDvlPeq(data.f0, config);
  Info("Calculated DVL_Peq_Coeffs: " + data.dvl_peq_coeffs.ToString() + ".");
  const DvlPeqCoeffs& c = data.dvl_peq_coeffs;
  std::string joined;
  // The order is highest delay first, numerator before denominator, so the constant den[0] comes
  // last. Both the order and the separator are part of the attribute's format.
  for (float value : {c.num[2], c.num[1], c.num[0], c.den[2], c.den[1], c.den[0]}) {
    if (!joined.empty()) joined += config.dvl_peq_separator;
    joined += kCoefficientFormat.f32_to_qhex_clamped(value);
  }
  Info("Writing DVL_Peq_Coeffs to sysfs: " + joined);
  if (vibhal::Status written = sysfs.write(kDvlPeqCoefficients, joined); !written.ok()) {
    return std::move(written.error());
  }
  return data;
}

}  // namespace cs40l26_vibrator::calib
