#include "bluetooth_hal/debug/vnd_snoop_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/log_files.h"
#include "bluetooth_hal/util/worker.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::debug {
namespace {

using hci::HalPacket;
using util::Log;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.vndsnoop";
constexpr char kSwitchProperty[] = "persist.bluetooth.vendor.btsnoop";
constexpr char kModeProperty[] = "persist.bluetooth.btsnooplogmode";
constexpr char kSizeProperty[] = "persist.bluetooth.vendor.btsnoopsize";
// Snoop files hold the controller's traffic: readable by the owner's group,
// never by everybody.
constexpr mode_t kFileMode = 0640;

void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutBe64(std::vector<uint8_t>& out, uint64_t value) {
  PutBe32(out, static_cast<uint32_t>(value >> 32));
  PutBe32(out, static_cast<uint32_t>(value));
}

void ZeroRange(HalPacket& packet, size_t offset, size_t length) {
  for (size_t i = offset; i < offset + length && i < packet.size(); ++i) packet[i] = 0;
}

enum class LoggerTaskType : uint8_t {
  kStartNewRecording = 1,
  kStopRecording = 2,
  kCapture = 3,
  // Internal: wakes a caller of WaitUntilIdle.
  kBarrier = 4,
  kRun = 5,
};

struct CapturedPacket {
  HalPacket packet;  // data packets cut to the bytes a record keeps
  uint32_t original_size;
  VndSnoopLogger::Direction direction;
  uint64_t time_us;
};

// Tasks the logger's worker holds: a burst of traffic while a write is
// slow waits here, and a queue that is full all the same means the log has
// fallen behind (it stops with one line; Bluetooth goes on).
constexpr size_t kQueueBound = 1024;

// Whether the record of a packet of this type keeps only its first bytes.
bool IsCutType(uint8_t type) { return type != 0x01 && type != 0x04; }

struct LoggerTask {
  LoggerTaskType type;
  std::optional<CapturedPacket> packet_data;
  std::shared_ptr<std::promise<void>> done;
  std::function<void()> run;  // kRun: runs on the worker
  // Taken at posting, in queue order; a number skipped is a task the full
  // queue refused. A task posted waiting has none (0) and carries the last
  // number taken before it instead.
  uint64_t sequence = 0;
  uint64_t last_before = 0;
};

class LoggerHandler {
 public:
  LoggerHandler()
      : worker_([this](LoggerTask task) { TaskHandler(std::move(task)); }, kQueueBound, kTag) {}
  // Records are written unbuffered, so the open file needs no flush here.
  void Shutdown() { worker_.Stop(); }

  // Never waits: a task that finds the queue full is lost, and the
  // recording stops where it would have been.
  void Post(LoggerTask task) {
    std::lock_guard lock(post_mutex_);
    task.sequence = next_sequence_++;
    (void)worker_.TryPost(std::move(task));
  }
  // Waits for room (tests, WaitUntilIdle).
  void PostWaiting(LoggerTask task) {
    {
      std::lock_guard lock(post_mutex_);
      task.last_before = next_sequence_ - 1;
    }
    worker_.Post(std::move(task));
  }

 private:
  // Tasks numbered before `next` that never came were refused.
  void CheckNothingLostBefore(uint64_t next) {
    if (next <= expected_sequence_) return;
    if (recording_) {
      Fail("Capture: the snoop log fell behind the HAL's traffic (" +
           std::to_string(next - expected_sequence_) + " packets lost); recording stopped.");
    }
    expected_sequence_ = next;
  }

  void TaskHandler(LoggerTask task) {
    if (task.sequence != 0) {
      CheckNothingLostBefore(task.sequence);
      expected_sequence_ = task.sequence + 1;
    } else {
      CheckNothingLostBefore(task.last_before + 1);
    }
    switch (task.type) {
      case LoggerTaskType::kStartNewRecording:
        StartNewRecording();
        break;
      case LoggerTaskType::kStopRecording:
        StopRecording();
        break;
      case LoggerTaskType::kCapture:
        if (task.packet_data) {
          Capture(task.packet_data->packet, task.packet_data->original_size,
                  task.packet_data->direction, task.packet_data->time_us);
        }
        break;
      case LoggerTaskType::kBarrier:
        break;
      case LoggerTaskType::kRun:
        if (task.run) task.run();
        break;
      default:
        Log(LogSeverity::kError, kTag,
            "Unknown task type: " + std::to_string(static_cast<int>(task.type)));
        break;
    }
    if (task.done) task.done->set_value();
  }

  void StartNewRecording() {
    Log(LogSeverity::kInfo, kTag, "StartNewRecording: Start recording vendor btsnoop log.");
    util::AndroidBaseWrapper& properties = util::AndroidBaseWrapper::GetWrapper();
    std::string mode = "disabled";
    if (properties.GetBoolProperty(kSwitchProperty, false)) {
      mode = properties.GetProperty(kModeProperty, "disabled");
      if (mode == "disabled" && config::HalConfigLoader::GetLoader().IsUserDebugOrEngBuild()) {
        mode = "filtered";
      }
    }
    Log(LogSeverity::kInfo, kTag, "StartNewRecording: Vendor btsnoop log mode: " + mode + ".");
    max_packets_ = ReadMaxPackets(properties);
    Log(LogSeverity::kInfo, kTag,
        "GetMaxPacketsPerFile: Vendor btsnoop max packets: " + std::to_string(max_packets_) + ".");
    if (mode != "disabled") {
      keep_keys_ = mode == "full";
      CloseCurrentLogFile();
      util::DeleteOldestFiles(VndSnoopLoggerImpl::kDirectory, VndSnoopLoggerImpl::kFilePrefix,
                              VndSnoopLoggerImpl::kFilesKept);
      recording_ = true;
      OpenNewLogFile();
    } else {
      util::DeleteOldestFiles(VndSnoopLoggerImpl::kDirectory, VndSnoopLoggerImpl::kFilePrefix, 0);
      recording_ = false;
    }
  }

  static uint32_t ReadMaxPackets(util::AndroidBaseWrapper& properties) {
    const std::string text = properties.GetProperty(kSizeProperty, "");
    if (text.empty() || text[0] < '0' || text[0] > '9')
      return VndSnoopLoggerImpl::kDefaultMaxPackets;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value > UINT32_MAX) {
      return VndSnoopLoggerImpl::kDefaultMaxPackets;
    }
    return static_cast<uint32_t>(value);
  }

  void StopRecording() {
    Log(LogSeverity::kInfo, kTag, "StopRecording: Stop recording vendor btsnoop log.");
    CloseCurrentLogFile();
    recording_ = false;
  }

  // The log cannot go on: one line, the file closed, nothing recorded until
  // the next recording starts. Bluetooth is not affected.
  void Fail(const std::string& line) {
    Log(LogSeverity::kError, kTag, line);
    CloseFd();
    packets_in_file_ = 0;
    recording_ = false;
  }

  void CloseFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void CloseCurrentLogFile() {
    Log(LogSeverity::kInfo, kTag, "CloseCurrentLogFile: Close btsnoop log file.");
    CloseFd();
    packets_in_file_ = 0;
  }

  std::string NewFilePath() const {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
    const std::string base = std::string(VndSnoopLoggerImpl::kDirectory) + "/" +
                             VndSnoopLoggerImpl::kFilePrefix + "-" + stamp;
    // Files opened within one second get a counter instead of overwriting
    // the one before.
    std::string path = base + ".log";
    std::error_code error;
    for (int n = 1; std::filesystem::exists(vek::pathroot::Resolve(path), error); ++n) {
      path = base + "_" + std::to_string(n) + ".log";
    }
    return path;
  }

  bool WriteAll(const uint8_t* data, size_t length) {
    while (length > 0) {
      const ssize_t written = ::write(fd_, data, length);
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += written;
      length -= static_cast<size_t>(written);
    }
    return true;
  }

  static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

  // False when the log could not go on (and has stopped).
  bool OpenNewLogFile() {
    const std::string path = NewFilePath();
    const std::string host_path = vek::pathroot::Resolve(path);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(host_path).parent_path(), ignored);
    // Created with its final mode; the process umask is left alone (it is
    // shared by every thread).
    fd_ = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (fd_ < 0) {
      Fail("OpenNewLogFile: Unable to open snoop log at " + Quoted(path) +
           ", error: " + Quoted(std::strerror(errno)) + "; recording stopped.");
      return false;
    }
    if (::fchmod(fd_, kFileMode) != 0) {
      Log(LogSeverity::kError, kTag,
          "OpenNewLogFile: Unable to change file permissions for " + path + ".");
    }
    const std::vector<uint8_t> header = BtsnoopFileHeader();
    if (!WriteAll(header.data(), header.size())) {
      Fail("OpenNewLogFile: Unable to write file header to " + Quoted(path) +
           ", error: " + Quoted(std::strerror(errno)) + "; recording stopped.");
      return false;
    }
    file_size_ = header.size();
    Log(LogSeverity::kInfo, kTag, "OpenNewLogFile: Open new btsnoop log file at " + path + ".");
    return true;
  }

  void Capture(const HalPacket& packet, uint32_t original_size, VndSnoopLogger::Direction direction,
               uint64_t time_us) {
    if (!recording_ || packet.empty()) return;
    ++packets_in_file_;
    if (packets_in_file_ > max_packets_) {
      Log(LogSeverity::kInfo, kTag, "Capture: Reach max packet per file, open new log file.");
      CloseCurrentLogFile();
      util::DeleteOldestFiles(VndSnoopLoggerImpl::kDirectory, VndSnoopLoggerImpl::kFilePrefix,
                              VndSnoopLoggerImpl::kFilesKept);
      if (!OpenNewLogFile()) return;
    }
    const std::vector<uint8_t> record =
        BtsnoopRecord(keep_keys_ ? packet : RedactKeys(packet), direction, time_us, original_size);
    if (!WriteAll(record.data(), record.size())) {
      const int error = errno;
      // The file ends with its last whole record.
      if (::ftruncate(fd_, static_cast<off_t>(file_size_)) != 0) {
        Log(LogSeverity::kWarning, kTag, "Capture: the snoop log ends in a partial record.");
      }
      Fail("Capture: Failed to write a btsnoop record, error: " + Quoted(std::strerror(error)) +
           "; recording stopped.");
      return;
    }
    file_size_ += record.size();
  }

  util::Worker<LoggerTask> worker_;
  int fd_ = -1;
  size_t file_size_ = 0;  // bytes of whole records in the open file
  uint32_t packets_in_file_ = 0;
  uint32_t max_packets_ = VndSnoopLoggerImpl::kDefaultMaxPackets;
  bool recording_ = false;
  bool keep_keys_ = false;
  uint64_t expected_sequence_ = 1;  // the worker's
  std::mutex post_mutex_;           // numbers and queues together
  uint64_t next_sequence_ = 1;
};

LoggerHandler& Handler() {
  // Lives to process exit: the router may still capture while statics go.
  // At exit its worker stops and the file is closed.
  static LoggerHandler* handler = [] {
    auto* created = new LoggerHandler();
    std::atexit([] { Handler().Shutdown(); });
    return created;
  }();
  return *handler;
}

uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

VndSnoopLogger& VndSnoopLogger::GetLogger() {
  static VndSnoopLoggerImpl* logger = new VndSnoopLoggerImpl();
  return *logger;
}

void VndSnoopLoggerImpl::StartNewRecording() {
  Handler().Post({LoggerTaskType::kStartNewRecording, std::nullopt, nullptr});
}

void VndSnoopLoggerImpl::StopRecording() {
  Handler().Post({LoggerTaskType::kStopRecording, std::nullopt, nullptr});
}

void VndSnoopLoggerImpl::Capture(const HalPacket& packet, Direction direction) {
  CaptureAt(packet, direction, NowUs());
}

void VndSnoopLoggerImpl::CaptureAt(const HalPacket& packet, Direction direction, uint64_t time_us) {
  if (packet.empty()) return;
  const auto size = static_cast<uint32_t>(packet.size());
  CapturedPacket captured{
      IsCutType(packet[0]) && packet.size() > kMaxDataBytes
          ? HalPacket(std::vector<uint8_t>(packet.begin(), packet.begin() + kMaxDataBytes))
          : packet,
      size, direction, time_us};
  Handler().Post({LoggerTaskType::kCapture, std::move(captured), nullptr});
}

void VndSnoopLoggerImpl::WaitUntilIdle() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  Handler().PostWaiting({LoggerTaskType::kBarrier, std::nullopt, done});
  finished.wait();
}

void VndSnoopLoggerImpl::RunOnWorkerForTesting(std::function<void()> run) {
  Handler().PostWaiting({LoggerTaskType::kRun, std::nullopt, nullptr, std::move(run)});
}

std::vector<uint8_t> BtsnoopFileHeader() {
  std::vector<uint8_t> header = {'b', 't', 's', 'n', 'o', 'o', 'p', 0};
  PutBe32(header, 1);
  PutBe32(header, VndSnoopLoggerImpl::kDatalinkH4);
  return header;
}

std::vector<uint8_t> BtsnoopRecord(const HalPacket& packet, VndSnoopLogger::Direction direction,
                                   uint64_t time_us, size_t original_size) {
  if (packet.empty()) return {};
  if (original_size < packet.size()) original_size = packet.size();
  uint8_t type = packet[0];
  size_t included = std::min(packet.size(), VndSnoopLoggerImpl::kMaxDataBytes);
  uint32_t flags = 0;
  switch (type) {
    case 0x01:
      included = packet.size();
      flags = 2;
      break;
    case 0x04:
      included = packet.size();
      flags = 3;
      break;
    case 0x02:
    case 0x03:
    case 0x05:
    case 0x70:
      flags = direction == VndSnoopLogger::Direction::kIncoming ? 1 : 0;
      break;
    case 0x7E:
      break;
    default:
      type = 0;
      break;
  }
  std::vector<uint8_t> record;
  record.reserve(24 + included);
  PutBe32(record, static_cast<uint32_t>(original_size));
  PutBe32(record, static_cast<uint32_t>(included));
  PutBe32(record, flags);
  PutBe32(record, 0);
  PutBe64(record, time_us + VndSnoopLoggerImpl::kBtsnoopEpochDeltaUs);
  record.push_back(type);
  record.insert(record.end(), packet.begin() + 1,
                packet.begin() + static_cast<std::ptrdiff_t>(included));
  return record;
}

HalPacket RedactKeys(const HalPacket& packet) {
  HalPacket out = packet;
  if (packet.size() < 4) return out;
  if (packet[0] == 0x01) {
    // H4 command: type, opcode (2), length, parameters from byte 4.
    switch (packet.GetCommandOpcode()) {
      case 0x040B:  // Link Key Request Reply: address, key
        ZeroRange(out, 4 + 6, 16);
        break;
      case 0x0C11: {  // Write Stored Link Key: count, addresses, keys
        const size_t count = packet[4];
        ZeroRange(out, 5 + 6 * count, 16 * count);
        break;
      }
      case 0x2019:  // LE Enable Encryption: handle, random, diversifier, key
        ZeroRange(out, 4 + 12, 16);
        break;
      case 0x201A:  // LE Long Term Key Request Reply: handle, key
        ZeroRange(out, 4 + 2, 16);
        break;
      default:
        break;
    }
  } else if (packet[0] == 0x04) {
    // H4 event: type, code, length, parameters from byte 3.
    switch (packet[1]) {
      case 0x18:  // Link Key Notification: address, key, key type
        ZeroRange(out, 3 + 6, 16);
        break;
      case 0x15: {  // Return Link Keys: count, then address and key each
        const size_t count = packet[3];
        for (size_t i = 0; i < count; ++i) ZeroRange(out, 4 + i * 22 + 6, 16);
        break;
      }
      default:
        break;
    }
  }
  return out;
}

}  // namespace bluetooth_hal::debug
