#pragma once

// How often and how fast the MCU renders, with the frames of tilt-brightened
// ("false interactive") periods measured apart: frame times, the frame rate
// of consecutive false-interactive frames and how many fell below 15 and 12
// frames per second. `DumpStats` logs the summary. Render thread only.
// Milliseconds from steady ticks: ticks x 125 / 4096, cut toward zero.

#include <cstdint>

#include "vek/chrono/steady_clock.h"
#include "vek/mf_services/render/v3/render_service_v3.h"

namespace vek::mf_services::render::v3 {

class UiRenderStats final : public RenderStatistics {
 public:
  using time_point = chrono::SteadyClock::time_point;
  static constexpr int kVersion = 0;
  static constexpr float kSlowFps = 15.0f;
  static constexpr float kVerySlowFps = 12.0f;

  UiRenderStats() = default;

  void ResetStats();
  void RecordRenderRequest(time_point now);
  void RecordRenderStart(time_point now) { render_start_ = now; }
  void RecordRenderComplete(time_point now);
  void RecordFrameStat(bool false_interactive, time_point frame_time, int64_t duration_ms);
  void RecordFalseInteractive(time_point now, bool false_interactive);
  // The summary, with an open false-interactive period counted up to `now`.
  void DumpStats(time_point now);

  // RenderStatistics.
  void RecordRequest(time_point now) override { RecordRenderRequest(now); }
  void RecordStart(time_point now) override { RecordRenderStart(now); }
  void RecordCompletion(time_point now) override { RecordRenderComplete(now); }
  void RecordFalseInteractiveStart(time_point now) override { RecordFalseInteractive(now, true); }
  void RecordFalseInteractiveEnd(time_point now) override { RecordFalseInteractive(now, false); }
  void Dump() override { DumpStats(chrono::SteadyClock::now()); }
  void Reset() override { ResetStats(); }

  static int64_t TicksToMs(int64_t ticks) { return ticks * 125 / 4096; }

  uint32_t frames_rendered() const { return frames_rendered_; }
  uint32_t false_interactive_frames() const { return fi_frames_; }
  uint32_t below_15_fps() const { return fi_below_15_; }
  uint32_t below_12_fps() const { return fi_below_12_; }
  float fps_smoothed() const { return fi_fps_smoothed_; }
  int64_t false_interactive_total_ms() const { return fi_total_ms_; }

 private:
  explicit UiRenderStats(bool false_interactive_now);

  time_point last_frame_{};
  time_point render_start_{};
  bool has_last_frame_ = false;
  bool false_interactive_now_ = false;
  bool last_frame_false_interactive_ = false;
  time_point fi_period_start_{};  // 0: no period open
  int64_t fi_total_ms_ = 0;
  uint32_t fi_below_15_ = 0;
  uint32_t fi_below_12_ = 0;
  uint32_t frames_rendered_ = 0;
  uint32_t frames_requested_ = 0;
  uint64_t frame_min_ms_ = 0;
  uint64_t frame_max_ms_ = 0;
  uint64_t frame_sum_ms_ = 0;
  uint32_t fi_frames_ = 0;
  uint32_t fi_requests_ = 0;
  uint64_t fi_frame_min_ms_ = 0;
  uint64_t fi_frame_max_ms_ = 0;
  uint64_t fi_frame_sum_ms_ = 0;
  float fi_fps_min_ = 0.0f;
  float fi_fps_max_ = 0.0f;
  float fi_fps_smoothed_ = 0.0f;
};

}  // namespace vek::mf_services::render::v3
