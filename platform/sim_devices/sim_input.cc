/*
 * Plays outside input into the simulated side button, touch, ambient light and battery chips.
 * AttachInputStimulus wires the interrupt pins and sets up alarms on the virtual clock, each of
 * which arms itself again when it fires. One drives the fuel gauge; the other, present when an
 * environment variable names a file, looks for that file, reads and removes it, and passes its
 * text to ParseInputStimulus. A file holds one stimulus, which goes to the matching chip model, or
 * is refused with a reason on stderr. The parser touches no simulator state, so it can be called
 * without a clock or chips.
 */
#include "sim_devices/sim_input.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "am_sim/input.h"
#include "am_sim/pmic.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "sim_devices/sim_tcs3701.h"

namespace vek::device::palvine::host {
namespace {

// ParseHex limits a report by the first constant, while the chip model has its own. The build
// stops if the two drift apart.
static_assert(kMaxTouchReportBytes == am_sim::kTouchReportBytes);

constexpr std::string_view kBlanks = " \t\r\n";

// The result is a view into the caller's text, so it lives no longer than that text. Text of
// blanks alone gives an empty view.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Gives -1 for any other character, blanks included, which lets ParseHex refuse a pair split by a
// blank.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole decimal number in [low, high].
std::optional<int32_t> ParseInt(std::string_view text, int32_t low, int32_t high) {
  int32_t value = 0;
  // from_chars skips no blanks and stops at the first character it can't use. Comparing the end
  // pointer with the end of the text therefore refuses "3.8", where it stops at the dot after
  // reading 3.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    return std::nullopt;
  }
  return value;
}

// Blanks may stand between pairs but need not: "01 04" and "0104" both give the bytes 1 and 4. No
// bytes at all is a failure, not an empty report.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text) {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  while (at < text.size()) {
    if (kBlanks.find(text[at]) != std::string_view::npos) {
      ++at;
      continue;
    }
    // A digit with no partner ends here: "012" yields 01 and then a lone 2.
    if (at + 1 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    // The size is tested before the push, so a report of exactly the limit passes and the next
    // pair is refused.
    if (high < 0 || low < 0 || bytes.size() == kMaxTouchReportBytes) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    at += 2;
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// Outside text for a log line: quoted, at most 32 bytes, each byte that is
// not printable ASCII as '?'.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text.substr(0, 32)) quoted += c >= ' ' && c <= '~' ? c : '?';
  return quoted + (text.size() > 32 ? "...\"" : "\"");
}

}  // namespace

// Splits the text into a first word and the trimmed rest, then lets the word choose how the rest
// is read. The words are case-sensitive. `reason` may be null, and it is written only on refusal.
std::optional<InputStimulus> ParseInputStimulus(std::string_view text, std::string* reason) {
  auto refuse = [reason](std::string why) -> std::optional<InputStimulus> {
    if (reason != nullptr) *reason = std::move(why);
    return std::nullopt;
  };
  // The length is tested before trimming, so trailing blanks count towards the limit.
  if (text.size() > kMaxInputFileBytes) {
    return refuse("longer than " + std::to_string(kMaxInputFileBytes) + " bytes");
  }
  text = Trim(text);
  const size_t space = text.find_first_of(kBlanks);
  const std::string_view word = text.substr(0, space);
  const std::string_view rest =
      space == std::string_view::npos ? std::string_view() : Trim(text.substr(space));
  if (word == "rsb") {
    // An int rather than an int16_t takes the number, so 32768 parses and is then refused by the
    // range test instead of being narrowed.
    int value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || value == 0 ||
        value < INT16_MIN || value > INT16_MAX) {
      return refuse("rsb takes a motion of -32768 to 32767, not 0: " + Quoted(rest));
    }
    return InputStimulus{InputStimulus::Kind::kRsbMotion, static_cast<int16_t>(value), {}};
  }
  if (word == "touch") {
    std::optional<std::vector<uint8_t>> report = ParseHex(rest);
    if (!report.has_value()) {
      return refuse("touch takes 1 to " + std::to_string(kMaxTouchReportBytes) +
                    " bytes as hexadecimal pairs");
    }
    return InputStimulus{InputStimulus::Kind::kTouchReport, 0, std::move(*report)};
  }
  if (word == "als") {
    double lux = 0;
    // The fixed format has no exponent: for "1e3" parsing stops at the e and the end test refuses
    // it. from_chars does accept "nan" and "inf"; the negated comparison below catches the first
    // and the upper limit the second.
    const auto [end, error] =
        std::from_chars(rest.data(), rest.data() + rest.size(), lux, std::chars_format::fixed);
    if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || !(lux >= 0) ||
        lux > kMaxAmbientLux) {
      return refuse("als takes a decimal number of lux, 0 to 200000: " + Quoted(rest));
    }
    return InputStimulus{InputStimulus::Kind::kAmbientLight, 0, {}, lux};
  }
  if (word == "battery") {
    std::string_view fields[3];
    std::string_view left = rest;
    // Missing fields stay empty and ParseInt refuses them later: "3850 -20" gives "3850", "-20"
    // and "". Whatever is left after the third field is a surplus one.
    for (std::string_view& field : fields) {
      const size_t end = left.find_first_of(kBlanks);
      field = left.substr(0, end);
      left = end == std::string_view::npos ? std::string_view() : Trim(left.substr(end));
    }
    const char* kTakes = "battery takes <mV 1 to 6000> <mA -5000 to 5000> <charger 0 to 7>";
    if (!left.empty()) return refuse(std::string(kTakes) + ": more than three fields");
    const std::optional<int32_t> mv = ParseInt(fields[0], 1, 6000);
    const std::optional<int32_t> ma = ParseInt(fields[1], -5000, 5000);
    const std::optional<int32_t> charger = ParseInt(fields[2], 0, 7);
    // All three fields are parsed by now, and the first bad one from the left is the one named.
    if (!mv) return refuse(std::string(kTakes) + ": mV " + Quoted(fields[0]));
    if (!ma) return refuse(std::string(kTakes) + ": mA " + Quoted(fields[1]));
    if (!charger) return refuse(std::string(kTakes) + ": charger " + Quoted(fields[2]));
    InputStimulus stimulus{InputStimulus::Kind::kBattery};
    stimulus.battery_mv = *mv;
    stimulus.battery_ma = *ma;
    stimulus.charger_status = static_cast<uint8_t>(*charger);
    return stimulus;
  }
  if (word.empty()) return refuse("empty");
  return refuse("unknown stimulus " + Quoted(word) + " (rsb, touch, als or battery)");
}

namespace {

// A missing file is the normal case between stimuli and passes without a message.
void Poll(const std::string& script) {
  const std::string path = vek::pathroot::Resolve(script);
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  // One byte past the limit tells an over-long file from a full one.
  std::string text(kMaxInputFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Reading a file shorter than the buffer sets the stream's fail state, so the length comes from
  // gcount and not from the stream's success.
  text.resize(static_cast<size_t>(file.gcount()));
  file.close();
  // Removal comes before parsing, so a refused file is reported once and not again at the next
  // poll.
  std::remove(path.c_str());
  std::string reason;
  const std::optional<InputStimulus> stimulus = ParseInputStimulus(text, &reason);
  if (!stimulus.has_value()) {
    std::fprintf(stderr, "Input script %s: no stimulus, ignored: %s\n", script.c_str(),
                 reason.c_str());
    return;
  }
  switch (stimulus->kind) {
    case InputStimulus::Kind::kRsbMotion:
      std::fprintf(stderr, "Input script %s: side button motion %d\n", script.c_str(),
                   stimulus->motion);
      am_sim::RsbAddMotion(stimulus->motion);
      return;
    case InputStimulus::Kind::kTouchReport:
      std::fprintf(stderr, "Input script %s: touch report of %zu bytes\n", script.c_str(),
                   stimulus->report.size());
      am_sim::TouchSetReport(stimulus->report);
      return;
    case InputStimulus::Kind::kAmbientLight:
      std::fprintf(stderr, "Input script %s: ambient light %.1f lux\n", script.c_str(),
                   stimulus->lux);
      HoldSimulatedAmbientLux(stimulus->lux);
      return;
    case InputStimulus::Kind::kBattery: {
      std::fprintf(stderr, "Input script %s: battery %d mV %d mA, charger status %u\n",
                   script.c_str(), stimulus->battery_mv, stimulus->battery_ma,
                   stimulus->charger_status);
      am_sim::PmicBattery battery;
      battery.millivolts = stimulus->battery_mv;
      battery.milliamps = stimulus->battery_ma;
      battery.charger_status = stimulus->charger_status;
      am_sim::PmicSetBattery(battery);
      return;
    }
  }
}

}  // namespace

void AttachInputStimulus(const InputPins& pins) {
  // The chips pulse the board's interrupt lines.
  am_sim::RsbSetInterruptPin(pins.crown_motion_int);
  am_sim::TouchSetInterruptPin(pins.touch_int);
  am_sim::PmicSetInterruptPin(pins.pmic_irq_n);
  // The fuel gauge converts on its own clock.
  {
    constexpr uint64_t kGaugeTicks = hostsim::kTicksPerSecond * kFuelGaugePeriodMs / 1000;
    // The callback captures nothing and can name this id only because it is static. The id is
    // assigned before the first SetAlarm, so the callback sees the real one.
    static hostsim::VirtualClock::AlarmId gauge = -1;
    auto& clock = hostsim::VirtualClock::Get();
    gauge = clock.CreateAlarm([] {
      am_sim::PmicXbgConversion();
      auto& time = hostsim::VirtualClock::Get();
      time.SetAlarm(gauge, time.Now() + kGaugeTicks);
    });
    clock.SetAlarm(gauge, clock.Now() + kGaugeTicks);
  }
  const char* script = std::getenv("VEK_SIM_INPUT_SCRIPT");
  // Without a script name the function ends here, with the interrupt pins set and the fuel gauge
  // already running.
  if (script == nullptr || *script == '\0') return;
  // A tenth of a second of simulated time, so the pace of polling follows the virtual clock and
  // not the host's.
  constexpr uint64_t kPollTicks = hostsim::kTicksPerSecond / 10;
  static const std::string path = script;
  static hostsim::VirtualClock::AlarmId alarm = -1;
  auto& clock = hostsim::VirtualClock::Get();
  alarm = clock.CreateAlarm([] {
    Poll(path);
    auto& time = hostsim::VirtualClock::Get();
    time.SetAlarm(alarm, time.Now() + kPollTicks);
  });
  clock.SetAlarm(alarm, clock.Now() + kPollTicks);
}

}  // namespace vek::device::palvine::host
