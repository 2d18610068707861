#pragma once

// Refusals of outside input (a malformed message, a datagram of a closed
// session, a request of the wrong size) are counted, and logged the first
// time in a run, then at most once a minute with the number refused since
// the previous line: a hostile or broken peer costs a counter, not a flood
// of log lines.
//
// `RefusalLog::Refuse(now)` counts one refusal at `now`, any duration since
// a fixed start of the caller's clock (the firmware passes its kernel clock,
// so tests drive it). It returns the refusals the caller's log line is to
// report, or 0 when no line is due. It may be called from any thread and
// from interrupts: it uses only 32-bit atomics and no heap, and a refusal
// counted while another thread prints the minute's line goes into the next.
//
// VEK_LOG_REFUSAL(log, now, PW_LOG_WARN, "format", args...) logs the line
// as it stands when it reports one refusal, and with " (N refused since the
// last report)" appended otherwise.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vek::shared {

class RefusalLog {
 public:
  static constexpr std::chrono::seconds kInterval{60};

  constexpr RefusalLog() = default;

  template <typename Rep, typename Period>
  uint32_t Refuse(std::chrono::duration<Rep, Period> now) {
    return RefuseAtSecond(
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
  }

  // Every refusal counted in this run.
  uint32_t total() const { return total_.load(std::memory_order_relaxed); }

 private:
  uint32_t RefuseAtSecond(uint32_t now) {
    total_.fetch_add(1, std::memory_order_relaxed);
    unreported_.fetch_add(1, std::memory_order_relaxed);
    bool logged = false;
    if (!logged_.load(std::memory_order_acquire)) {
      if (logged_.compare_exchange_strong(logged, true, std::memory_order_acq_rel)) {
        last_line_.store(now, std::memory_order_relaxed);
        return unreported_.exchange(0, std::memory_order_relaxed);
      }
    }
    uint32_t last = last_line_.load(std::memory_order_relaxed);
    // Unsigned difference: right across the wrap of the seconds count.
    if (static_cast<uint32_t>(now - last) < static_cast<uint32_t>(kInterval.count())) return 0;
    if (!last_line_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return 0;
    return unreported_.exchange(0, std::memory_order_relaxed);
  }

  std::atomic<uint32_t> total_{0};
  std::atomic<uint32_t> unreported_{0};
  std::atomic<uint32_t> last_line_{0};
  std::atomic<bool> logged_{false};
};

}  // namespace vek::shared

#define VEK_LOG_REFUSAL(refusal_log, now, log_macro, format, ...)                        \
  do {                                                                                   \
    const uint32_t vek_refused_ = (refusal_log).Refuse(now);                             \
    if (vek_refused_ == 1) {                                                             \
      log_macro(format __VA_OPT__(, ) __VA_ARGS__);                                      \
    } else if (vek_refused_ > 1) {                                                       \
      log_macro(format " (%u refused since the last report)" __VA_OPT__(, ) __VA_ARGS__, \
                static_cast<unsigned>(vek_refused_));                                    \
    }                                                                                    \
  } while (0)
