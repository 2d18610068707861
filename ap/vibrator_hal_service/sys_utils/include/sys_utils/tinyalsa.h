#pragma once

// The chip's PCM stream slot: AlsaController keeps the PCM device's name,
// the stream configuration and, while a stream is open, its PcmHandle.
// Nothing in the service opens a stream; the slot is only emptied. The
// controller has no lock: its owner serialises it.

#include <tinyalsa/asoundlib.h>

#include <cstdint>
#include <optional>
#include <string>

namespace sys_utils {

enum class PcmFormat : uint32_t { S16Le = 0 };

// The layout of tinyalsa's pcm_config.
struct PcmConfig {
  uint32_t channels = 0;
  uint32_t rate = 0;
  uint32_t period_size = 0;
  uint32_t period_count = 0;
  PcmFormat format = PcmFormat::S16Le;
  uint32_t start_threshold = 0;
  uint32_t stop_threshold = 0;
  uint32_t silence_threshold = 0;
  uint32_t silence_size = 0;
  uint32_t avail_min = 0;

  // "PcmConfig { channels: 1, rate: 48000, ... }".
  std::string ToString() const;
};
static_assert(sizeof(PcmConfig) == sizeof(pcm_config));

// One open stream, closed when released.
class PcmHandle {
 public:
  explicit PcmHandle(pcm* stream) : stream_(stream) {}
  ~PcmHandle();
  PcmHandle(PcmHandle&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
  PcmHandle& operator=(PcmHandle&& other) noexcept;
  PcmHandle(const PcmHandle&) = delete;
  PcmHandle& operator=(const PcmHandle&) = delete;

 private:
  void Close();
  pcm* stream_;
};

class AlsaController {
 public:
  // Touches no device.
  static AlsaController create(std::string device_symbol, PcmConfig config);

  // The open stream, leaving the slot empty.
  std::optional<PcmHandle> take() {
    std::optional<PcmHandle> out = std::move(pcm_);
    pcm_.reset();
    return out;
  }
  bool has_stream() const { return pcm_.has_value(); }
  // Puts an open stream into the slot (a later streaming path; tests).
  void hold(PcmHandle handle) { pcm_ = std::move(handle); }

  const std::string& device_symbol() const { return device_symbol_; }
  const PcmConfig& config() const { return config_; }

 private:
  AlsaController(std::string device_symbol, PcmConfig config)
      : config_(config), device_symbol_(std::move(device_symbol)) {}
  PcmConfig config_;
  std::optional<PcmHandle> pcm_;
  std::string device_symbol_;
};

// The haptic no-host playback stream: 1 channel, 48000 Hz, S16_LE, two
// periods of 80 frames.
inline constexpr char kHapticPcmDevice[] = "haptic nohost playback";
PcmConfig HapticPcmConfig();

}  // namespace sys_utils
