/*
 * Gathers what the vibrator needs to know about the device before use: versions of drivers and
 * firmware, and tuning numbers from system properties. load first calls load_system_versions,
 * because the haptics driver's version decides the coefficient separator and the dep flag, and
 * then fills the remaining fields from properties. The readers each extract a version or date from
 * one kind of file and attach the path to their errors. A failure in a required item ends the
 * load, while unreadable tuning files are only logged.
 */
#include "cs40l26_vibrator/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "android-base/properties.h"
#include "pathroot/pathroot.h"
#include "sys_utils/unique_fd.h"
#include "vibhal/text.h"
#include "vibhal/tracing.h"

namespace cs40l26_vibrator::config {
namespace {

using sys_utils::SystemError;
using sys_utils::UniqueFd;
using vibhal::Error;
using vibhal::Result;
using vibhal::tracing::Level;
using vibhal::tracing::Span;

constexpr char kTarget[] = "cs40l26_vibrator::config";
constexpr char kFirmwareDir[] = "/vendor/firmware/";
constexpr char kHapticsDriverVersion[] = "/sys/module/cs40l26_core/version";
constexpr char kDspDriverVersion[] = "/sys/module/cl_dsp_core/version";
constexpr char kWavetable[] = "cs40l26.bin";
constexpr off_t kFirmwareVersionOffset = 113;
constexpr off_t kTuningPathOffset = 36;
// The size of one read, not a limit on the header, which read_tuning_version collects over as many
// reads as it takes.
constexpr size_t kTuningReadBuffer = 8192;
// Each name must fit in 19 characters plus the terminator; the longest here has 17.
constexpr char kTuningFiles[][20] = {"cs40l26-svc.bin", "cs40l26-calib.bin", "cs40l26-dvl.bin",
                                     "cs40l26-dbc.bin"};

void Info(const std::string& message) { vibhal::tracing::Emit(Level::kInfo, kTarget, message); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The whole file, or the system error.
Result<std::string> ReadFile(const std::string& path) {
  UniqueFd file(vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return SystemError(errno);
  std::string bytes;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(file.get(), buffer, sizeof(buffer));
    // A signal can interrupt a read before it delivers data; trying again loses nothing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError(errno);
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// An unsigned 32-bit decimal: an optional "+", then digits only.
bool ParseU32(std::string_view text, uint32_t* value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // 64 bits wide, so the limit check in the loop works: number is at most 4294967295 before each
  // step, and ten times that still fits.
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
    if (number > UINT32_MAX) return false;
  }
  *value = static_cast<uint32_t>(number);
  return true;
}

// Only text is lowered, so word must be given in lower case.
bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

// A decimal float: an optional sign, then "inf", "infinity" or "nan" in any
// case, or digits with an optional fraction and exponent.
bool ParseFloat(std::string_view text, float* value) {
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  bool valid = EqualsIgnoringCase(body, "inf") || EqualsIgnoringCase(body, "infinity") ||
               EqualsIgnoringCase(body, "nan");
  if (!valid) {
    // at walks the text and digits counts those on both sides of the point together. This accepts
    // "5." and ".5" but rejects a lone ".".
    size_t at = 0;
    size_t digits = 0;
    while (at < body.size() && std::isdigit(static_cast<unsigned char>(body[at]))) ++at, ++digits;
    if (at < body.size() && body[at] == '.') {
      ++at;
      while (at < body.size() && std::isdigit(static_cast<unsigned char>(body[at]))) ++at, ++digits;
    }
    valid = digits > 0;
    if (valid && at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
      ++at;
      if (at < body.size() && (body[at] == '+' || body[at] == '-')) ++at;
      size_t exponent_digits = 0;
      while (at < body.size() && std::isdigit(static_cast<unsigned char>(body[at]))) {
        ++at, ++exponent_digits;
      }
      // An exponent mark needs at least one digit after it, so "1e" and "1e+" are invalid.
      valid = exponent_digits > 0;
    }
    // The whole text must be used up; "2.0V" stops at the V and is rejected.
    valid = valid && at == body.size();
  }
  if (!valid) return false;
  // strtof needs a terminated string, which a string_view doesn't promise. The grammar is checked
  // beforehand because strtof alone would also take hex floats, leading spaces and trailing text.
  // A number too large for a float becomes infinity.
  const std::string copy(text);
  *value = std::strtof(copy.c_str(), nullptr);
  return true;
}

// Keeps the value on one line of the log: a newline separator appears as a backslash and an n
// within quotes.
std::string Escaped(const std::string& text) {
  std::string escaped = "\"";
  for (char c : text) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else {
      escaped += c;
    }
  }
  return escaped + "\"";
}

}  // namespace

// Takes the first three dot-separated numbers after any leading non-digits, so "v16.4.0" gives 16,
// 4 and 0. Pieces after the third are ignored, but a suffix within the third, as in "16.4.0-rc1",
// makes the parse fail.
Result<Version> Version::parse(std::string_view text) {
  std::string_view rest = vibhal::TrimWhitespace(text);
  size_t digit = 0;
  while (digit < rest.size() && !std::isdigit(static_cast<unsigned char>(rest[digit]))) ++digit;
  rest.remove_prefix(digit);
  std::vector<std::string_view> pieces;
  // Runs at least once, so text without digits yields a single empty piece and fails the count
  // check below.
  for (size_t start = 0;;) {
    const size_t dot = rest.find('.', start);
    pieces.push_back(rest.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces.size() < 3) return Error("Invalid version string: " + std::string(rest));
  Version version;
  if (!ParseU32(pieces[0], &version.major)) {
    return Error("Failed to parse major version: " + std::string(pieces[0]));
  }
  if (!ParseU32(pieces[1], &version.minor)) {
    return Error("Failed to parse minor version: " + std::string(pieces[1]));
  }
  if (!ParseU32(pieces[2], &version.patch)) {
    return Error("Failed to parse patch version: " + std::string(pieces[2]));
  }
  return version;
}

// minor counts only when major is exactly 16: 17.0 qualifies and 16.3 does not.
bool Version::AtLeast16_4() const { return major > 16 || (major == 16 && minor >= 4); }

std::string Version::ToString() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string Config::ToString() const {
  using vibhal::FloatText;
  return "Config { pwle_frequency_min_hz: " + FloatText(pwle_frequency_min_hz) +
         ", device_mass_kg: " + FloatText(device_mass_kg) + ", loc_coeff: " + FloatText(loc_coeff) +
         ", bl_factor: " + FloatText(bl_factor) +
         ", damping_q_factor: " + FloatText(damping_q_factor) +
         ", dvl_q_factor: " + FloatText(dvl_q_factor) +
         ", dvl_lra_f0_v: " + FloatText(dvl_lra_f0_v) +
         ", dvl_lra_non_f0_v: " + FloatText(dvl_lra_non_f0_v) +
         ", debug_dump_enabled: " + (debug_dump_enabled ? "true" : "false") +
         ", dvl_peq_separator: " + Escaped(dvl_peq_separator) +
         ", dep_enabled: " + (dep_enabled ? "true" : "false") + " }";
}

Result<std::string> read_from_path(const std::string& path) {
  Result<std::string> bytes = ReadFile(path);
  // Invalid UTF-8 is turned into an error here, so it gets the same path context as a failed read.
  if (bytes.ok() && !vibhal::IsUtf8(bytes.value())) {
    bytes = Error("stream did not contain valid UTF-8");
  }
  if (!bytes.ok()) return std::move(bytes.error()).Context("Failed to read from path: " + path);
  // Trimmed so that a trailing newline doesn't end up in the stored versions or the log.
  return std::string(vibhal::TrimWhitespace(bytes.value()));
}

// The version is three raw bytes at a fixed offset, not text: bytes 7, 2 and 10 give "7.2.10".
Result<std::string> read_fw_version(const std::string& path) {
  UniqueFd file(vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid())
    return SystemError(errno).Context("Failed to open firmware file: " + Quoted(path));
  // Seeking past the end of a file succeeds, so a file that is too short is noticed by the read
  // below, not here.
  if (::lseek(file.get(), kFirmwareVersionOffset, SEEK_SET) < 0) {
    return SystemError(errno).Context("Failed to seek in firmware file: " + Quoted(path));
  }
  unsigned char bytes[3];
  size_t got = 0;
  // A read may return fewer bytes than asked for, so it continues from got until all three are in.
  while (got < sizeof(bytes)) {
    const ssize_t n = ::read(file.get(), bytes + got, sizeof(bytes) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero means the file ended early, and errno then says nothing, so that case has its own
      // message.
      Error error = n == 0 ? Error("failed to fill whole buffer") : SystemError(errno);
      return std::move(error).Context("Failed to read version bytes from: " + Quoted(path));
    }
    got += static_cast<size_t>(n);
  }
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]);
}

// Returns the file name embedded in the header of a tuning file. The header text runs from a fixed
// offset to the first zero byte, and the name is what lies between the last backslash before
// ".bin" and the end of ".bin".
Result<std::string> read_tuning_version(const std::string& file_name) {
  const std::string path = kFirmwareDir + file_name;
  UniqueFd file(vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return SystemError(errno).Context("Failed to open tuning file: " + path);
  if (::lseek(file.get(), kTuningPathOffset, SEEK_SET) < 0) {
    return SystemError(errno).Context("Failed to seek in tuning file: " + path);
  }
  std::string header;
  char buffer[kTuningReadBuffer];
  while (true) {
    const ssize_t n = ::read(file.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError(errno).Context("Failed to read version string from: " + path);
    // The end of the file came before a zero byte; text gathered so far is dropped rather than
    // taken as a header.
    if (n == 0) return Error("No null terminator found in version string from " + path);
    const void* zero = std::memchr(buffer, '\0', static_cast<size_t>(n));
    if (zero != nullptr) {
      header.append(buffer, static_cast<size_t>(static_cast<const char*>(zero) - buffer));
      break;
    }
    header.append(buffer, static_cast<size_t>(n));
  }
  // Invalid bytes are replaced rather than refused, since the search below needs only the ASCII
  // parts.
  const std::string text = vibhal::Utf8Lossy(header);
  const size_t bin = text.find(".bin");
  if (bin == std::string::npos) return Error("'.bin' not found in version string from " + path);
  // Searches backwards from the first ".bin", so separators further along in the header play no
  // part.
  const size_t slash = text.rfind('\\', bin);
  if (slash == std::string::npos) return Error("'\\' not found in version string from " + path);
  // The 4 is the length of ".bin". If a name starts at 4 and ".bin" is at 5, the length is 5 + 4 -
  // 4 = 5, as for "x.bin".
  return text.substr(slash + 1, bin + 4 - (slash + 1));
}

// Finds the first "Date: " label in the file and returns the ten bytes after it. The form of the
// date itself is not checked.
Result<std::string> read_wavetable_date(const std::string& path) {
  Result<std::string> bytes = ReadFile(path);
  if (!bytes.ok())
    return std::move(bytes.error()).Context("Failed to read wavetable file: " + path);
  // The file is binary, so it is made valid text first; positions from here on refer to the
  // converted text, not to the file.
  const std::string text = vibhal::Utf8Lossy(bytes.value());
  const size_t at = text.find("Date: ");
  if (at == std::string::npos) return Error("'Date: ' string not found in " + path);
  const size_t begin = at + 6;
  // 6 bytes of label plus 10 of date.
  const size_t end = at + 16;
  const auto boundary = [&text](size_t i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so a cut just before one would split
    // it. The end of the text is tested first, which keeps the index in range.
    return i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  };
  // The length is compared first, so boundary is never asked about a position beyond the text.
  if (end > text.size() || !boundary(end)) {
    return Error("'Date: ' string was malformed in " + path);
  }
  return text.substr(begin, end - begin);
}

Result<float> get_prop(const std::string& name) {
  const std::string value = android::base::GetProperty(name, "");
  // An unset property and one set to an empty string look the same here, and both count as not
  // found.
  if (value.empty()) return Error("System property '" + name + "' not found");
  float number = 0;
  if (!ParseFloat(vibhal::TrimWhitespace(value), &number)) {
    return Error("invalid float literal")
        .Context("Failed to parse property '" + name + "' with value '" + value + "'");
  }
  return number;
}

// Collects the versions in a fixed order and stops at the first required one that fails. Only the
// haptics driver's version is parsed into numbers, as load compares it; the others are kept as
// text.
Result<SystemVersions> load_system_versions() {
  Span span(Level::kInfo, kTarget, "load_system_versions");
  SystemVersions versions;

  Result<std::string> haptics = read_from_path(kHapticsDriverVersion);
  if (!haptics.ok())
    return std::move(haptics.error()).Context("Failed to read Haptics Driver version");
  Result<Version> parsed = Version::parse(haptics.value());
  if (!parsed.ok())
    return std::move(parsed.error()).Context("Failed to parse Haptics Driver version");
  versions.haptics_driver = parsed.value();
  // Logs the text as read, which may hold a prefix or extra parts that the parsed version drops.
  Info("Haptics Driver Version: " + haptics.value());

  Result<std::string> dsp = read_from_path(kDspDriverVersion);
  if (!dsp.ok()) return std::move(dsp.error()).Context("Failed to read DSP Driver version");
  versions.dsp_driver = dsp.value();
  Info("DSP Driver Version: " + dsp.value());

  // Pairs each firmware file with the field it fills, so both share the same error and log
  // wording.
  for (const auto& [name, out] :
       {std::pair<const char*, std::string*>{"cs40l26.wmfw", &versions.firmware},
        {"cs40l26-calib.wmfw", &versions.calibration_firmware}}) {
    Result<std::string> firmware = read_fw_version(std::string(kFirmwareDir) + name);
    if (!firmware.ok()) {
      return std::move(firmware.error())
          .Context(std::string("Failed to read Firmware '") + name + "' version");
    }
    *out = firmware.value();
    Info(std::string("Firmware '") + name + "' Version: " + firmware.value());
  }

  Result<std::string> date = read_wavetable_date(std::string(kFirmwareDir) + kWavetable);
  if (!date.ok())
    return std::move(date.error()).Context("Failed to read Wavetable cs40l26.bin version");
  versions.wavetable_date = date.value();
  Info("Wavetable cs40l26.bin: " + date.value());

  // Tuning versions serve the log alone: they are not stored, and a missing or odd file gives a
  // warning while the loop goes on.
  for (const char* name : kTuningFiles) {
    Result<std::string> tuning = read_tuning_version(name);
    if (tuning.ok()) {
      Info(std::string("Tuning File '") + name + "' Version: " + tuning.value());
    } else {
      vibhal::tracing::Emit(Level::kWarn, kTarget,
                            std::string("Could not read Tuning File '") + name +
                                "' Version: " + tuning.error().ToString());
    }
  }
  return versions;
}

// The prefix is placed inside each property name, so a prefix of "x" reads "ro.x.device.mass".
// Every numeric property is required; the debug dump flag is optional.
Result<Config> load(const std::string& prefix) {
  Span span(Level::kInfo, kTarget, "load", {{"prefix", prefix}});
  Result<SystemVersions> versions = load_system_versions();
  if (!versions.ok()) return std::move(versions.error());
  Config config;
  const bool newer = versions.value().haptics_driver.AtLeast16_4();
  // CalData::load puts this text between the coefficients it writes, so it must match what the
  // running driver expects: a newline from version 16.4 on, a space before that.
  config.dvl_peq_separator = newer ? "\n" : " ";
  config.dep_enabled = newer;

  const std::string persist = "persist." + prefix;
  const std::string ro = "ro." + prefix;
  // The pointers refer to fields of the local config, which therefore has to exist before the
  // table and stay in place until the loop is done.
  const std::pair<std::string, float*> properties[] = {
      {persist + ".pwle.frequency.min_hz", &config.pwle_frequency_min_hz},
      {ro + ".device.mass", &config.device_mass_kg},
      {ro + ".loc.coeff", &config.loc_coeff},
      {ro + ".bl.factor", &config.bl_factor},
      {ro + ".damping.q.factor", &config.damping_q_factor},
      {ro + ".dvl.q.factor", &config.dvl_q_factor},
      {ro + ".dvl.lra.f0.v", &config.dvl_lra_f0_v},
      {ro + ".dvl.lra.non.f0.v", &config.dvl_lra_non_f0_v},
  };
  for (const auto& [name, field] : properties) {
    Result<float> value = get_prop(name);
    // The first property that is missing or not a number ends the load; no default is put in its
    // place.
    if (!value.ok()) return std::move(value.error());
    *field = value.value();
  }
  const std::string dump(
      vibhal::TrimWhitespace(android::base::GetProperty(persist + ".pcm.debug.dump", "")));
  // An unset property gives an empty string and so false. Only the exact lower-case word turns the
  // dump on; "1" or "TRUE" leaves it off.
  config.debug_dump_enabled = dump == "true";
  return config;
}

}  // namespace cs40l26_vibrator::config
