#pragma once

// The CS40L26 haptics chip as its kernel driver shows it, for a machine
// without the chip: the input device "cs40l26_input" with force feedback,
// served as a socket node "/dev/input/eventN" (cs40l26_sim/ff_socket_wire.h),
// the driver's sysfs tree ("/sys/class/input/eventN/device/device" leads to
// the chip's folder with its "default/" and "calibration/" attributes) and
// the module versions in "/sys/module/". Paths are under the path root.
//
// Effects are custom waveforms uploaded, played, stopped and erased through
// the node; a played effect writes "default/vibe_state" "1", then "0" once
// its duration has passed (or at its stop or erase). Gains, uploads, erases,
// plays and stops are recorded. Time is the caller's: requests and Tick take
// the current time, NextDeadline says when Tick is next due. One thread calls
// it.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cs40l26_sim {

inline constexpr char kDeviceName[] = "cs40l26_input";
inline constexpr char kChipDir[] = "/sys/devices/platform/cs40l26";
inline constexpr size_t kMaxEffects = 64;
// An effect uploaded without a duration plays this long (its wavetable
// entry's length is not modelled).
inline constexpr std::chrono::milliseconds kUnknownDuration{20};

struct Versions {
  std::string haptics_driver = "16.4.0";
  std::string dsp_driver = "3.1.5";
};

class Chip {
 public:
  using Clock = std::chrono::steady_clock;

  // Lays out the sysfs tree and module versions for input device `index`.
  // False when a file cannot be written.
  static bool LayOut(unsigned index, const Versions& versions);
  // The lowest index whose node and sysfs link are both free.
  static unsigned FreeIndex();
  // "/dev/input/eventN".
  static std::string NodePath(unsigned index);
  // Removes the node's link in "/sys/class/input" (the tree stays).
  static void Remove(unsigned index);

  // The reply to one request datagram.
  std::vector<uint8_t> Handle(const uint8_t* request, size_t size, Clock::time_point now);
  // Ends the playing effect once its time has come.
  void Tick(Clock::time_point now);
  std::optional<Clock::time_point> NextDeadline() const;

  // "upload 0: 3 words, 50 ms", "gain 100", "play 0", "stop 0", "erase 0",
  // "play 7: no such effect", in order.
  const std::vector<std::string>& records() const { return records_; }
  // The records not yet taken.
  std::vector<std::string> TakeNewRecords();
  int32_t gain() const { return gain_; }

 private:
  struct Effect {
    uint16_t length_ms = 0;
    std::vector<int16_t> words;
  };
  struct Playing {
    int16_t id;
    Clock::time_point end;
  };

  int32_t Upload(const uint8_t* payload, size_t size, int16_t* id);
  int32_t Erase(int16_t id);
  int32_t Write(const uint8_t* payload, size_t size, Clock::time_point now);
  void SetVibeState(bool playing);
  void Record(std::string line);

  std::map<int16_t, Effect> effects_;
  std::optional<Playing> playing_;
  int32_t gain_ = 0;
  std::vector<std::string> records_;
  size_t taken_ = 0;
};

}  // namespace cs40l26_sim
