// Gathers frame counts and durations, with a finer set of figures for false-interactive periods. A
// completed frame goes from RecordRenderComplete to RecordFrameStat, which compares its mode with
// the previous frame's: a change opens or closes a period, while a repeat inside a period is
// measured. Leaving the mode closes the period through the same path with a zero-length entry.
// DumpStats logs the totals and leaves them unchanged.
#define PW_LOG_MODULE_NAME "RenderStats"

#include "vek/mf_services/render/v3/ui_render_stats.h"

#include <algorithm>

#include "pw_log/log.h"

namespace vek::mf_services::render::v3 {
namespace {

int64_t MsBetween(chrono::SteadyClock::time_point from, chrono::SteadyClock::time_point to) {
  return UiRenderStats::TicksToMs((to - from).count());
}

// The first value of a counter sets both extremes.
template <typename T>
void Extremes(T value, uint32_t count, T& min, T& max) {
  // The count must already include this value, so callers raise their counter before the call.
  if (count == 1) {
    min = max = value;
    return;
  }
  min = std::min(min, value);
  max = std::max(max, value);
}

}  // namespace

void UiRenderStats::ResetStats() {
  // The mode outlives the reset so that the next frame is still classed correctly. The previous
  // frame is forgotten, so a false-interactive one then opens a new period.
  const bool false_interactive_now = false_interactive_now_;
  *this = UiRenderStats(false_interactive_now);
}

UiRenderStats::UiRenderStats(bool false_interactive_now)
    : false_interactive_now_(false_interactive_now) {}

void UiRenderStats::RecordRenderRequest(time_point) {
  ++frames_requested_;
  // A zero start time means that no period is open. The request for the frame that opens a period
  // therefore counts only in the total.
  if (fi_period_start_.time_since_epoch().count() != 0) ++fi_requests_;
}

void UiRenderStats::RecordRenderComplete(time_point now) {
  // The mode at completion classes the frame, while its start time is what intervals are measured
  // from.
  RecordFrameStat(false_interactive_now_, render_start_, MsBetween(render_start_, now));
}

void UiRenderStats::RecordFrameStat(bool false_interactive, time_point frame_time,
                                    int64_t duration_ms) {
  // A negative duration would turn into a huge unsigned number and spoil the sum and the maximum.
  const auto duration = static_cast<uint64_t>(std::max<int64_t>(duration_ms, 0));
  frame_sum_ms_ += duration;
  ++frames_rendered_;
  Extremes(duration, frames_rendered_, frame_min_ms_, frame_max_ms_);
  if (has_last_frame_ && last_frame_false_interactive_ == false_interactive) {
    if (!false_interactive) return;
    // The frame that opened the period never gets here, as it has no predecessor to be measured
    // against. Three frames in one period count as two.
    ++fi_frames_;
    fi_frame_sum_ms_ += duration;
    Extremes(duration, fi_frames_, fi_frame_min_ms_, fi_frame_max_ms_);
    const int64_t interval_ms = MsBetween(last_frame_, frame_time);
    // Frames less than 1 ms apart give an interval of 0, which cannot be divided by. They still
    // count as frames but leave the fps figures alone.
    if (interval_ms > 0) {
      const float fps = 1000.0f / static_cast<float>(interval_ms);
      // The two counters exclude each other: a 9 fps frame raises only the first, a 12.05 fps
      // frame only the second.
      if (fps < kVerySlowFps) {
        ++fi_below_12_;
      } else if (fps < kSlowFps) {
        ++fi_below_15_;
      }
      // Zero means no value yet, so the first fps is taken whole. After 12.05, a frame at 9.01
      // gives 0.75 * 12.05 + 0.25 * 9.01, about 11.29.
      fi_fps_smoothed_ = fi_fps_smoothed_ == 0.0f ? fps : 0.75f * fi_fps_smoothed_ + 0.25f * fps;
      const bool first = fi_fps_min_ == 0.0f && fi_fps_max_ == 0.0f;
      fi_fps_min_ = first ? fps : std::min(fi_fps_min_, fps);
      fi_fps_max_ = first ? fps : std::max(fi_fps_max_, fps);
    }
    last_frame_ = frame_time;
    return;
  }
  last_frame_ = frame_time;
  // Reached by the very first frame and by each change of mode.
  if (false_interactive) {
    fi_period_start_ = frame_time;
  } else if (fi_period_start_.time_since_epoch().count() != 0) {
    fi_total_ms_ += MsBetween(fi_period_start_, frame_time);
    fi_period_start_ = time_point{};
  }
  last_frame_false_interactive_ = false_interactive;
  has_last_frame_ = true;
}

void UiRenderStats::RecordFalseInteractive(time_point now, bool false_interactive) {
  false_interactive_now_ = false_interactive;
  // Does nothing if no frame opened a period, or if it is already closed: RecordFrameStat has by
  // then noted an ordinary frame as the last one.
  if (!false_interactive && has_last_frame_ && last_frame_false_interactive_) {
    RecordFrameStat(false, now, 0);
  }
}

void UiRenderStats::DumpStats(time_point now) {
  // Also keeps the mean below from dividing by zero.
  if (frames_rendered_ == 0) {
    PW_LOG_INFO("MCU render stats (version %d): No frames rendered", kVersion);
  } else {
    PW_LOG_INFO(
        "MCU render stats (version %d): %u frames rendered, frame time min=%u ms, max=%u ms, "
        "mean=%.3f ms",
        kVersion, static_cast<unsigned>(frames_rendered_), static_cast<unsigned>(frame_min_ms_),
        static_cast<unsigned>(frame_max_ms_),
        static_cast<double>(frame_sum_ms_) / static_cast<double>(frames_rendered_));
  }
  if (fi_frames_ < 2) {
    PW_LOG_INFO("False Interactive Frame Duration: N/A");
    PW_LOG_INFO("False Interactive FPS: N/A");
  } else {
    PW_LOG_INFO("False Interactive Frame Duration: %lli/%lli/%lli/%u (min/max/avg/count)",
                static_cast<long long>(fi_frame_min_ms_), static_cast<long long>(fi_frame_max_ms_),
                static_cast<long long>(fi_frame_sum_ms_ / fi_frames_),
                static_cast<unsigned>(fi_frames_));
    // An open period is added to a local copy, so repeated dumps do not add its time to
    // fi_total_ms_ twice.
    int64_t total_ms = fi_total_ms_;
    if (fi_period_start_.time_since_epoch().count() != 0)
      total_ms += MsBetween(fi_period_start_, now);
    const double seconds = static_cast<double>(total_ms) / 1000.0;
    const double average = seconds > 0.0 ? static_cast<double>(fi_frames_) / seconds : 0.0;
    PW_LOG_INFO("False Interactive FPS: %.1f/%.1f/%.1f (min/max/avg)",
                static_cast<double>(fi_fps_min_), static_cast<double>(fi_fps_max_), average);
    // These are separate shares of the counted frames, not cumulative ones: one slow frame of each
    // kind out of two prints 50.00% twice.
    PW_LOG_INFO("False Interactive FPS: %.2f%% < 12fps < %.2f%% < 15fps",
                100.0 * fi_below_12_ / fi_frames_, 100.0 * fi_below_15_ / fi_frames_);
  }
  PW_LOG_INFO("Frames requested: %i/%i (total/false interactive)",
              static_cast<int>(frames_requested_), static_cast<int>(fi_requests_));
}

}  // namespace vek::mf_services::render::v3
