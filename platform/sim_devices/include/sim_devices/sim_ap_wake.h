#pragma once

// The application processor's wake line (AP_SUSPEND_STATE, high while the
// application processor is awake) as an input of the host image: when
// VEK_SIM_AP_WAKE_SCRIPT names a file (a path under the simulation root), the
// image looks for it every 100 ms of simulated time, drives the line to the
// level it names and removes it. The file holds one word, "awake" or
// "asleep", blanks around it allowed; anything else (or more than
// kMaxApWakeFileBytes bytes) is logged to standard error and changes nothing.
// Until a file comes the line is not driven: it rests low, the application
// processor asleep.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vek::device::palvine::host {

inline constexpr size_t kMaxApWakeFileBytes = 64;

// The level a file's text names (true: awake), or nothing when it names none.
std::optional<bool> ParseApWakeLevel(std::string_view text);

// The file at `path` (resolved under the path root) for `pin`.
class ApWakeLineInput {
 public:
  ApWakeLineInput(std::string path, uint32_t pin) : path_(std::move(path)), pin_(pin) {}

  // Reads, applies and removes the file if it is there; the level driven,
  // or nothing when no file was there or it did not parse.
  std::optional<bool> Poll();

 private:
  std::string path_;
  uint32_t pin_;
};

// In the host image: polls VEK_SIM_AP_WAKE_SCRIPT on the virtual clock when
// it is set.
void AttachApWakeLineInput(uint32_t pin);

}  // namespace vek::device::palvine::host
