#pragma once

// Channel 0 of the DSP link: a text protocol for echoes and link tests, the
// DSP's link statistics, a crash request and the DSP's own log lines.
//
//   "echo <n> <rest>"  either way; the receiver answers n >= 1 with n - 1
//   "stats"            MCU -> DSP; the answer is "stats " and, from payload
//                      offset 8, a 56-byte record (version 3)
//   "log <level> <text>" DSP -> MCU
//   "crash"            MCU -> DSP
//
// Requests run on the caller's thread; answers arrive on the DSP link
// thread and are handed over by thread notifications. Concurrent link tests
// are not coordinated.

#include <array>
#include <cstdint>

#include "pw_metric/metric.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "pw_sync/timed_thread_notification.h"
#include "vek/hardware/adsp/transport.h"

namespace vek::hardware::adsp {

inline constexpr int kSystemChannel = 0;
inline constexpr int kLocationChannel = 1;
inline constexpr int kAudioControlChannel = 2;
inline constexpr int kSensorProxyChannel = 3;

struct AdspLinkStatsRecord {
  uint32_t version;
  uint32_t read;
  uint32_t read_empty;
  uint32_t read_invalid;
  uint32_t read_version_mismatch;
  uint32_t write;
  uint32_t write_empty;
  uint32_t write_resend;
  uint32_t transfer_total;
  uint32_t transfer_full_duplex;
  uint32_t transfer_error;
  uint32_t transfer_timeout;
  uint32_t tx_queue_max_size;
  uint32_t tx_queue_cur_size;
};
static_assert(sizeof(AdspLinkStatsRecord) == 56);
inline constexpr uint32_t kLinkStatsVersion = 3;

struct LinkTestResult {
  uint32_t tests = 0;
  uint32_t successes = 0;
  uint32_t slow = 0;
};

// The link-test payload: "echo <counter> link_test " and its terminator,
// then each byte up to offset 253 holds its offset; byte 254 is zero.
std::array<uint8_t, kMaxPacketSizeBytes> create_link_test_data(uint32_t counter);

class SystemChannel final : public Connection {
 public:
  explicit SystemChannel(AdspTransport& transport);

  // Sends `count` echo requests (value, and the index when count >= 3).
  pw::Status Echo(uint32_t count, uint32_t value, const char* text);
  // Sends `count` link-test packets, each waiting up to 40 ms for its echo.
  LinkTestResult AdspLinkTest(uint32_t count);
  // Asks for the DSP's statistics and waits up to 40 ms; sets the "link_*"
  // metrics from a version-3 record.
  AdspLinkStatsRecord AdspLinkStats();
  // Asks the DSP to crash.
  bool SendCrash();

 protected:
  void OnMessage(const uint8_t* data, uint32_t length) override;

 private:
  pw::sync::TimedThreadNotification link_test_done_;
  pw::sync::Mutex mutex_;
  AdspLinkStatsRecord stats_{};
  pw::sync::TimedThreadNotification stats_done_;
  LinkTestResult link_test_;
};

}  // namespace vek::hardware::adsp
