#pragma once

// The MCU's metrics channel: statistics buffers read from
// "/dev/pellak_metrics" on an I/O loop, each record turned into a vendor
// atom of "com.norvale.zandrel".
//
// Record: atom id (u32, little-endian), field count n (u8), n type bytes
// ('I' int32, 'L' int64, 'F' float, 'S' string), then the values in order
// (little-endian; a string is a u32 length and its bytes).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "mcu_supervisord/io_loop/io_loop.h"
#include "mcu_supervisord/stats/stats_helper.h"

namespace mcu_supervisord {

inline constexpr char kMetricsNode[] = "/dev/pellak_metrics";
inline constexpr char kMetricsReverseDomainName[] = "com.norvale.zandrel";

class StatsParser {
 public:
  // Reports every complete record; a decoding error abandons the rest.
  static void ParseBufferAndReport(base_stats_helper::BaseStatsHelper& helper,
                                   const uint8_t* buffer, int length);
};

class StatsReceiver {
 public:
  static constexpr size_t kReadSize = 255;
  static constexpr size_t kOpenTries = 20;

  StatsReceiver(IoLoop& io_loop, std::shared_ptr<base_stats_helper::BaseStatsHelper> helper);
  ~StatsReceiver();
  StatsReceiver(const StatsReceiver&) = delete;
  StatsReceiver& operator=(const StatsReceiver&) = delete;

  // Tries Open up to 20 times (1, 2, 4, 8, 10, 10, ... s apart); after the
  // last failure the process ends with status 0.
  void OpenInBackground();
  bool Open();

 private:
  void handleEvents(int fd, uint32_t events);

  IoLoop& io_loop_;
  std::shared_ptr<base_stats_helper::BaseStatsHelper> helper_;
  int fd_ = -1;
  std::optional<std::thread> open_thread_;
  std::mutex mutex_;  // the descriptor and the opening thread's sleep
  pw::chrono::stl::ConditionVariable stop_cv_;
  bool stopping_ = false;
};

}  // namespace mcu_supervisord
