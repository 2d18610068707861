#pragma once

// The chip's input force-feedback device (evdev FF). InputFFHandle finds the
// input device by name among "/dev/input/eventN" and keeps it open; effects
// are uploaded as custom waveforms (CustomFFEffect), played, stopped and
// their gain set with FFEvent writes, and erased. The library knows nothing
// of the chip's effect words.
//
// A node is the kernel's device (ioctl and write on the host's evdev ABI) or,
// where the machine has none, the chip simulator's socket node of the same
// name (cs40l26_sim/ff_socket_wire.h): the seam is chosen per node when it is
// opened. A socket node nobody serves any more counts as a node that is
// gone. Paths open under the path root.
//
// The search lists every "eventN" node in index order each round, until the
// name matches or the time-out has passed; rounds are 500 ms apart on
// pw_chrono_stl's clock (a test's virtual clock). Other calls are single
// requests on the open device; callers serialise them.

#include <linux/input.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vibhal/error.h"

namespace sys_utils {

// A custom waveform effect: FF_PERIODIC with FF_CUSTOM data. The record's
// custom-data pointer points into custom_data.
class CustomFFEffect {
 public:
  static CustomFFEffect create(std::vector<int16_t> custom_data, uint16_t duration_ms);
  CustomFFEffect(CustomFFEffect&&) noexcept = default;
  CustomFFEffect& operator=(CustomFFEffect&&) noexcept = default;
  CustomFFEffect(const CustomFFEffect&) = delete;
  CustomFFEffect& operator=(const CustomFFEffect&) = delete;

  const std::vector<int16_t>& custom_data() const { return custom_data_; }
  // The kernel record, its custom-data pointer on custom_data.
  ff_effect& effect();
  // "CustomFFEffect { custom_data: [..], effect: ff_effect { .. } }".
  std::string ToString() const;

 private:
  CustomFFEffect() = default;
  std::vector<int16_t> custom_data_;
  ff_effect effect_{};
};

// A command written to the device.
struct FFEvent {
  enum class Kind : uint8_t { kPlay, kStop, kSetGain };
  static FFEvent Play(uint16_t id) { return {Kind::kPlay, id}; }
  static FFEvent Stop(uint16_t id) { return {Kind::kStop, id}; }
  static FFEvent SetGain(int32_t gain) { return {Kind::kSetGain, gain}; }

  // EV_FF with the id and 1 (play) or 0 (stop), or FF_GAIN and the gain;
  // zero time.
  input_event ToInputEvent() const;
  // "Play(3)", "Stop(3)", "SetGain(100)".
  std::string ToString() const;

  Kind kind;
  int32_t value;
};

// One open node: the kernel's or the simulator's. Results are 0 or an errno
// value.
class FFNode {
 public:
  virtual ~FFNode() = default;
  // The name into `name` (kNameBytes, zero-filled first).
  virtual int QueryName(char* name, size_t size) = 0;
  virtual int Upload(ff_effect& effect) = 0;
  virtual int Erase(int16_t id) = 0;
  virtual int Write(const input_event& event) = 0;
};

class InputFFHandle {
 public:
  // The node named `device_name`, searched until `timeout` has passed.
  static vibhal::Result<InputFFHandle> create(const std::string& device_name,
                                              std::chrono::milliseconds timeout);

  // The id the device assigned; the effect is released either way.
  vibhal::Result<uint16_t> upload(CustomFFEffect cust_ff_effect);
  vibhal::Status write(const FFEvent& event);
  vibhal::Status erase(uint16_t effect_id);

  // "/dev/input/eventN".
  const std::string& path() const { return path_; }

 private:
  InputFFHandle(std::string path, std::unique_ptr<FFNode> node)
      : path_(std::move(path)), node_(std::move(node)) {}
  std::string path_;
  std::unique_ptr<FFNode> node_;
};

// Opens the node at the system path `path` read-write: the kernel's, or the
// simulator's socket node. nullptr with errno set on failure.
std::unique_ptr<FFNode> OpenFFNode(const std::string& path);

}  // namespace sys_utils
