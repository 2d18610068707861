#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/hardware/adsp/system_channel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "vek/hardware/adsp/adsp.h"

namespace vek::hardware::adsp {
namespace {

constexpr auto kReplyTimeout = std::chrono::milliseconds(40);
constexpr char kEchoPrefix[] = "echo ";
constexpr char kStatsRequest[] = "stats";
constexpr char kStatsPrefix[] = "stats ";
constexpr char kLogPrefix[] = "log ";
constexpr char kCrashRequest[] = "crash";
constexpr size_t kStatsRecordOffset = 8;

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

struct LinkStatsMetrics {
  pw::metric::TypedMetric<uint32_t> version{"link_stats_version", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> read{"link_read", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> read_empty{"link_read_empty", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> read_invalid{"link_read_invalid", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> read_ver_mismatch{"link_read_ver_mismatch", 0u,
                                                      AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> write{"link_write", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> write_empty{"link_write_empty", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> transfer_total{"link_transfer_total", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> transfer_full_duplex{"link_transfer_full_duplex", 0u,
                                                         AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> transfer_error{"link_transfer_error", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> transfer_timeout{"link_transfer_timeout", 0u,
                                                     AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> tx_queue_max_size{"link_tx_queue_max_size", 0u,
                                                      AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> tx_queue_cur_size{"link_tx_queue_cur_size", 0u,
                                                      AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> no_data{"link_stats_no_data", 0u, AdspMetricGroup()};
  pw::metric::TypedMetric<uint32_t> ver_mismatch{"link_stats_ver_mismatch", 0u, AdspMetricGroup()};
};

LinkStatsMetrics& StatsMetrics() {
  static LinkStatsMetrics metrics;
  return metrics;
}

const std::array<uint8_t, kMaxPacketSizeBytes>& LinkTestSuccess() {
  static const std::array<uint8_t, kMaxPacketSizeBytes> expected = create_link_test_data(0);
  return expected;
}

}  // namespace

std::array<uint8_t, kMaxPacketSizeBytes> create_link_test_data(uint32_t counter) {
  std::array<uint8_t, kMaxPacketSizeBytes> data{};
  const int n = std::snprintf(reinterpret_cast<char*>(data.data()), data.size(),
                              "echo %u link_test ", static_cast<unsigned>(counter));
  for (size_t i = static_cast<size_t>(n) + 1; i < data.size() - 1; ++i) {
    data[i] = static_cast<uint8_t>(i);
  }
  data[data.size() - 1] = 0;
  return data;
}

SystemChannel::SystemChannel(AdspTransport& transport) : Connection(kSystemChannel, transport) {
  LinkTestSuccess();
  StatsMetrics();
}

pw::Status SystemChannel::Echo(uint32_t count, uint32_t value, const char* text) {
  for (uint32_t i = 0; i < count; ++i) {
    char message[kMaxPacketSizeBytes + 1];
    int n = count < 3 ? std::snprintf(message, sizeof(message), "echo %d %s",
                                      static_cast<int>(value), text)
                      : std::snprintf(message, sizeof(message), "echo %d [%d] %s",
                                      static_cast<int>(value), static_cast<int>(i), text);
    if (n < 0) continue;
    const uint32_t length =
        n > static_cast<int>(kMaxPacketSizeBytes) ? kMaxPacketSizeBytes : static_cast<uint32_t>(n);
    Send(message, length);
  }
  return pw::OkStatus();
}

LinkTestResult SystemChannel::AdspLinkTest(uint32_t count) {
  link_test_ = {};
  const auto data = create_link_test_data(1);
  for (uint32_t i = 0; i < count; ++i) {
    (void)link_test_done_.try_acquire();  // a late echo of the previous test
    Send(data.data(), static_cast<uint32_t>(data.size()));
    if (link_test_done_.try_acquire_for(pw::chrono::SystemClock::for_at_least(kReplyTimeout))) {
      ++link_test_.successes;
    } else {
      ++link_test_.slow;
    }
    ++link_test_.tests;
  }
  return link_test_;
}

AdspLinkStatsRecord SystemChannel::AdspLinkStats() {
  {
    std::lock_guard lock(mutex_);
    stats_ = {};
  }
  (void)stats_done_.try_acquire();
  Send(kStatsRequest, sizeof(kStatsRequest) - 1);
  if (!stats_done_.try_acquire_for(pw::chrono::SystemClock::for_at_least(kReplyTimeout))) {
    PW_LOG_WARN("Timed out waiting for link stats");
  }
  std::lock_guard lock(mutex_);
  LinkStatsMetrics& m = StatsMetrics();
  m.no_data.Set(0);
  m.ver_mismatch.Set(0);
  if (stats_.version == kLinkStatsVersion) {
    m.version.Set(stats_.version);
    m.read.Set(stats_.read);
    m.read_empty.Set(stats_.read_empty);
    m.read_invalid.Set(stats_.read_invalid);
    m.read_ver_mismatch.Set(stats_.read_version_mismatch);
    m.write.Set(stats_.write);
    m.write_empty.Set(stats_.write_empty);
    m.transfer_total.Set(stats_.transfer_total);
    m.transfer_full_duplex.Set(stats_.transfer_full_duplex);
    m.transfer_error.Set(stats_.transfer_error);
    m.transfer_timeout.Set(stats_.transfer_timeout);
    m.tx_queue_max_size.Set(stats_.tx_queue_max_size);
    m.tx_queue_cur_size.Set(stats_.tx_queue_cur_size);
  } else if (stats_.version == 0) {
    m.no_data.Set(1);
  } else {
    m.ver_mismatch.Set(1);
  }
  return stats_;
}

bool SystemChannel::SendCrash() { return Send(kCrashRequest, sizeof(kCrashRequest) - 1); }

void SystemChannel::OnMessage(const uint8_t* data, uint32_t length) {
  if (length > kMaxPacketSizeBytes) return;
  // A terminated copy: the payload need not carry its own terminator.
  char text[kMaxPacketSizeBytes + 1];
  std::memcpy(text, data, length);
  text[length] = '\0';
  const auto& expected = LinkTestSuccess();
  if (length == expected.size() && std::memcmp(data, expected.data(), length) == 0) {
    link_test_done_.release();
    return;
  }
  if (StartsWith(text, kEchoPrefix)) {
    char* rest = nullptr;
    const long n = std::strtol(text + sizeof(kEchoPrefix) - 1, &rest, 10);
    if (n >= 1) {
      char reply[kMaxPacketSizeBytes + 1];
      const int written = std::snprintf(reply, sizeof(reply), "echo %ld%s", n - 1, rest);
      if (written >= 0) {
        const uint32_t size = written + 1 > static_cast<int>(kMaxPacketSizeBytes)
                                  ? kMaxPacketSizeBytes
                                  : static_cast<uint32_t>(written + 1);
        Send(reply, size);
      }
    }
  } else if (StartsWith(text, kStatsPrefix)) {
    if (length >= kStatsRecordOffset + sizeof(AdspLinkStatsRecord)) {
      std::lock_guard lock(mutex_);
      std::memcpy(&stats_, data + kStatsRecordOffset, sizeof(stats_));
    }
    stats_done_.release();
  } else if (StartsWith(text, kLogPrefix)) {
    int level = 0;
    int consumed = 0;
    if (std::sscanf(text + sizeof(kLogPrefix) - 1, "%d %n", &level, &consumed) == 1 &&
        consumed > 0) {
      adsp_logcat(level, text + sizeof(kLogPrefix) - 1 + consumed);
    } else {
      PW_LOG_WARN("ADSP log request failed to parse");
    }
  }
}

}  // namespace vek::hardware::adsp
