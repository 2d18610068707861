/*
 * Manages PCM stream ownership and builds the controller and the haptic stream settings. A handle
 * gives up its stream by leaving null behind, and both destruction and move assignment go through
 * Close, which ignores null, so a stream that has moved on is not closed by its old holder.
 */
#include "sys_utils/tinyalsa.h"

#include <utility>

#include "vibhal/tracing.h"

namespace sys_utils {
namespace {

using vibhal::tracing::Level;

constexpr char kTarget[] = "sys_utils::tinyalsa";

}  // namespace

std::string PcmConfig::ToString() const {
  return "PcmConfig { channels: " + std::to_string(channels) + ", rate: " + std::to_string(rate) +
         ", period_size: " + std::to_string(period_size) +
         ", period_count: " + std::to_string(period_count) + ", format: S16Le" +
         ", start_threshold: " + std::to_string(start_threshold) +
         ", stop_threshold: " + std::to_string(stop_threshold) +
         ", silence_threshold: " + std::to_string(silence_threshold) +
         ", silence_size: " + std::to_string(silence_size) +
         ", avail_min: " + std::to_string(avail_min) + " }";
}

PcmHandle::~PcmHandle() { Close(); }

PcmHandle& PcmHandle::operator=(PcmHandle&& other) noexcept {
  if (this != &other) {
    // The stream held so far is closed first, or overwriting the pointer would leak it; the self
    // check keeps a handle assigned to itself from closing its own stream.
    Close();
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

void PcmHandle::Close() {
  if (stream_ == nullptr) return;
  vibhal::tracing::Span span(Level::kInfo, kTarget, "drop");
  vibhal::tracing::Emit(Level::kDebug, kTarget, "Closing PCM handle via drop.");
  // The member is already null when pcm_close runs, so a later Close returns early.
  pcm_close(std::exchange(stream_, nullptr));
}

AlsaController AlsaController::create(std::string device_symbol, PcmConfig config) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "new",
                             {{"device_symbol", device_symbol}, {"config", config.ToString()}});
  return AlsaController(std::move(device_symbol), config);
}

PcmConfig HapticPcmConfig() {
  PcmConfig config;
  config.channels = 1;
  config.rate = 48000;
  // 80 frames at 48000 Hz last about 1.67 ms; two periods buffer 160 frames, about 3.3 ms.
  config.period_size = 80;
  config.period_count = 2;
  config.format = PcmFormat::S16Le;
  return config;
}

}  // namespace sys_utils
