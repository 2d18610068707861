/*
 * Drives a simulated GPIO pin from a script file on the host. A virtual-clock alarm polls the
 * path, and a file found there is read, deleted and parsed into a level for the pin. Nothing is
 * polled unless the environment variable names a script.
 */
#include "sim_devices/sim_ap_wake.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "am_sim/gpio.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"

namespace vek::device::palvine::host {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

}  // namespace

std::optional<bool> ParseApWakeLevel(std::string_view text) {
  // Size is checked before trimming, so blanks count towards the limit.
  if (text.size() > kMaxApWakeFileBytes) return std::nullopt;
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  const size_t last = text.find_last_not_of(kBlanks);
  // For " awake\n", first is 1 and last is 5, giving the five characters of "awake".
  const std::string_view word = text.substr(first, last - first + 1);
  if (word == "awake") return true;
  if (word == "asleep") return false;
  return std::nullopt;
}

std::optional<bool> ApWakeLineInput::Poll() {
  const std::string path = vek::pathroot::Resolve(path_);
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // One byte past the limit tells an over-long file from a full one.
  char text[kMaxApWakeFileBytes + 1];
  file.read(text, sizeof(text));
  const size_t size = static_cast<size_t>(file.gcount());
  file.close();
  // Removal comes before parsing, so a malformed file is reported once rather than at each poll.
  std::remove(path.c_str());
  const std::optional<bool> level = ParseApWakeLevel(std::string_view(text, size));
  if (!level.has_value()) {
    std::fprintf(stderr, "AP wake script %s: not \"awake\" or \"asleep\", ignored\n",
                 path_.c_str());
    return std::nullopt;
  }
  std::fprintf(stderr, "AP wake script %s: the AP is %s\n", path_.c_str(),
               *level ? "awake" : "asleep");
  am_sim::GpioDrive(pin_, *level);
  return level;
}

void AttachApWakeLineInput(uint32_t pin) {
  const char* script = std::getenv("VEK_SIM_AP_WAKE_SCRIPT");
  if (script == nullptr || *script == '\0') return;
  constexpr uint64_t kPollTicks = hostsim::kTicksPerSecond / 10;
  static ApWakeLineInput input(script, pin);
  // Static because the captureless lambda outlives this call and needs the id to re-arm itself.
  static hostsim::VirtualClock::AlarmId alarm = -1;
  auto& clock = hostsim::VirtualClock::Get();
  alarm = clock.CreateAlarm([] {
    input.Poll();
    auto& time = hostsim::VirtualClock::Get();
    time.SetAlarm(alarm, time.Now() + kPollTicks);
  });
  // Starts the chain; each callback then schedules the next, a tenth of a virtual second later.
  clock.SetAlarm(alarm, clock.Now() + kPollTicks);
}

}  // namespace vek::device::palvine::host
