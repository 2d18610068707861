#pragma once

// The MCU's crash line as the simulated watch wires it to the application
// processor: on the device the MCU raises it at a crash and the application
// processor sees a rising edge on line 19 of its GPIO chip
// "/dev/gpiochipwake0" (mcu_supervisord's crash reporter requests the line
// and reads its 48-byte line events). The driver stands in for
// that chip, which outlives every restart of the MCU:
// - "/dev/gpiochipwake0" under the path root is a Unix stream socket; each
//   connection is one request of the line, and every edge reaches each
//   request still open as a `gpio_v2_line_event` (id 1: rising edge);
// - the MCU's end of the wire is the Unix datagram socket
//   "/run/mcu_crash_line.sock" under the path root: each datagram that
//   arrives there is one rising edge of the line (the firmware's host image
//   sends one at each crash-time wake-up of the application processor).
// A socket file left by an earlier run is replaced; when something else
// serves the chip already (it answers a connection) the chip is left to it.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellak {

inline constexpr char kCrashGpioChip[] = "/dev/gpiochipwake0";
inline constexpr char kMcuCrashLineSocket[] = "/run/mcu_crash_line.sock";

class CrashLine {
 public:
  CrashLine() = default;
  ~CrashLine() { Stop(); }
  CrashLine(const CrashLine&) = delete;
  CrashLine& operator=(const CrashLine&) = delete;

  // Serves both sockets; false when neither could be served.
  bool Start();
  void Stop();
  // A rising edge to every open request; the number that took it.
  int Raise();
  // Requests open now, and edges raised so far.
  size_t requests();
  int edges() const { return edges_.load(); }

 private:
  void Run();

  int chip_ = -1;
  int mcu_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> edges_{0};
  std::mutex mutex_;
  std::vector<int> requests_;
  std::thread thread_;
};

}  // namespace pellak
