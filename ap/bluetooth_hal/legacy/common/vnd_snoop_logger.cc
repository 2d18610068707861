#include "bluetooth_hal/legacy/common/vnd_snoop_logger.h"

#include <android-base/properties.h>
#include <android/log.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bluetooth_hal/debug/vnd_snoop_logger.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/common/file_utils.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::V1_1::btlinux {
namespace {

using debug::DebugCentral;

constexpr char kTag[] = "veder.vndsnoop";
constexpr char kSwitchProperty[] = "persist.vendor.bluetooth.btsnoop";
constexpr char kSizeProperty[] = "persist.vendor.bluetooth.btsnoopsize";
constexpr AnchorType kNewLogRecord = static_cast<AnchorType>(110);
constexpr AnchorType kMaxSizeRecord = static_cast<AnchorType>(111);
// Created with its final mode; the process umask, shared by every thread,
// is left alone.
constexpr mode_t kLogFileMode = 0660;
constexpr size_t kRecordHeaderSize = 24;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
std::string ErrorText() { return Quoted(std::strerror(errno)); }

void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  if (fd < 0) {
    errno = EBADF;
    return false;
  }
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void RecordAndLog(AnchorType kind, const char* operation, const std::string& text) {
  DebugCentral::Get().UpdateRecord(kind, text);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: %s", operation, text.c_str());
}

uint32_t Flags(VndSnoopLogger::PacketType type, VndSnoopLogger::Direction direction) {
  switch (type) {
    case VndSnoopLogger::PacketType::kCommand:
      return 2;
    case VndSnoopLogger::PacketType::kEvent:
      return 3;
    case VndSnoopLogger::PacketType::kAcl:
    case VndSnoopLogger::PacketType::kSco:
    case VndSnoopLogger::PacketType::kIso:
      return direction == VndSnoopLogger::Direction::kIncoming ? 1 : 0;
  }
  return 0;
}

uint64_t NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

VndSnoopLogger& VndSnoopLogger::Get() {
  static VndSnoopLogger* logger = new VndSnoopLogger();
  return *logger;
}

VndSnoopLogger::~VndSnoopLogger() { CloseFile(); }

std::string VndSnoopLogger::LogPath() {
  std::lock_guard lock(mutex_);
  return log_path_;
}

std::vector<uint8_t> VndSnoopLogger::Record(const uint8_t* packet, size_t length,
                                            Direction direction, PacketType type,
                                            uint64_t unix_time_us) {
  const uint64_t stamp =
      unix_time_us + bluetooth_hal::debug::VndSnoopLoggerImpl::kBtsnoopEpochDeltaUs;
  std::vector<uint8_t> record;
  record.reserve(kRecordHeaderSize + 1 + length);
  PutBe32(record, static_cast<uint32_t>(length + 1));
  PutBe32(record, static_cast<uint32_t>(length + 1));
  PutBe32(record, Flags(type, direction));
  PutBe32(record, 0);
  PutBe32(record, static_cast<uint32_t>(stamp >> 32));
  PutBe32(record, static_cast<uint32_t>(stamp));
  record.push_back(static_cast<uint8_t>(type));
  record.insert(record.end(), packet, packet + length);
  return record;
}

std::string VndSnoopLogger::GetLogNameWithTimeStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof(name), "%Y-%m-%d_%H-%M-%S.log", &local);
  return std::string(kDirectory) + kFilePrefix + name;
}

void VndSnoopLogger::Start() {
  if (!conf::Config::IsUserDebugOrEngBuild()) {
    enabled_ = false;
    return;
  }
  const std::string path = GetLogNameWithTimeStamp();
  // Stored in 32 bits; 0 means the default.
  uint32_t max_packets =
      static_cast<uint32_t>(android::base::GetIntProperty(kSizeProperty, 0, 0, INT64_MAX));
  if (max_packets == 0) max_packets = kDefaultMaxPackets;
  __android_log_print(ANDROID_LOG_INFO, kTag, "Vendor btsnoop max packets: %zu",
                      static_cast<size_t>(max_packets));
  const bool switched_on = android::base::GetBoolProperty(kSwitchProperty, false);
  __android_log_print(ANDROID_LOG_INFO, kTag, "Vendor snoop log enabled: %d", switched_on ? 1 : 0);

  std::lock_guard lock(mutex_);
  log_path_ = path;
  max_packets_ = max_packets;
  if (switched_on) {
    os::DeleteOldestFiles(kDirectory, kFilePrefix, kLogsKept);
    OpenNextSnoopLogFile();
    RecordAndLog(kNewLogRecord, "Start", "New Vendor Snoop Log: " + log_path_);
    enabled_ = true;
  } else {
    // Only the vendor logs: the MCU's logs of the same folder stay.
    os::DeleteOldestFiles(kDirectory, kFilePrefix, 0);
    delete_btsnoop_files(log_path_);
    enabled_ = false;
  }
}

void VndSnoopLogger::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void VndSnoopLogger::OpenNextSnoopLogFile() {
  std::lock_guard lock(mutex_);
  CloseFile();
  packet_count_ = 0;
  const std::string last_path = log_path_ + ".last";
  if (os::FileExists(log_path_)) {
    if (!os::RenameFile(log_path_, last_path)) {
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          "Unabled to rename existing snoop log from %s to %s",
                          Quoted(log_path_).c_str(), Quoted(last_path).c_str());
    }
  } else {
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "Previous log file %s does not exist, skip renaming",
                        Quoted(log_path_).c_str());
  }
  fd_ = vek::pathroot::Open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                            static_cast<int>(kLogFileMode));
  if (fd_ < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Unable to open snoop log at %s, error: %s",
                        Quoted(log_path_).c_str(), ErrorText().c_str());
    return;
  }
  if (::fchmod(fd_, kLogFileMode) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: unable to change file permissions %s",
                        "OpenNextSnoopLogFile", log_path_.c_str());
  }
  const std::vector<uint8_t> header = bluetooth_hal::debug::BtsnoopFileHeader();
  if (!WriteAll(fd_, header.data(), header.size())) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Unable to write file header to %s, error: %s",
                        Quoted(log_path_).c_str(), ErrorText().c_str());
  }
}

void VndSnoopLogger::Capture(const std::vector<uint8_t>& packet, Direction direction,
                             PacketType type, bool suppress) {
  Capture(packet.data(), packet.size(), direction, type, suppress);
}

void VndSnoopLogger::Capture(const uint8_t* packet, size_t length, Direction direction,
                             PacketType type, bool suppress) {
  if (suppress || !enabled_) return;
  const std::vector<uint8_t> record = Record(packet, length, direction, type, NowUs());
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  if (++packet_count_ > max_packets_) {
    RecordAndLog(kMaxSizeRecord, "Capture", "Vendor Snoop Log hit max size: " + log_path_);
    OpenNextSnoopLogFile();
    RecordAndLog(kNewLogRecord, "Capture", "New Vendor Snoop Log: " + log_path_);
  }
  // A log that cannot be written stops with one line, until the next
  // Start; the HCI traffic goes on.
  if (!WriteAll(fd_, record.data(), kRecordHeaderSize + 1)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "Failed to write packet header for btsnoop, error: %s; recording stopped",
                        ErrorText().c_str());
    CloseFile();
    enabled_ = false;
    return;
  }
  if (!WriteAll(fd_, record.data() + kRecordHeaderSize + 1, length)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "Failed to write packet payload for btsnoop, error: %s; recording stopped",
                        ErrorText().c_str());
    CloseFile();
    enabled_ = false;
  }
}

void VndSnoopLogger::Stop() {
  std::lock_guard lock(mutex_);
  if (!enabled_) return;
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Closing btsnoop log data at %s", log_path_.c_str());
  CloseFile();
  packet_count_ = 0;
  enabled_ = false;
}

void delete_btsnoop_files(const std::string& path) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "Deleting logs if they exist");
  if (os::FileExists(path)) {
    if (!os::RemoveFile(path)) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to remove main log file at %s",
                          Quoted(path).c_str());
    }
  } else {
    __android_log_print(ANDROID_LOG_INFO, kTag, "Main log file does not exist at %s",
                        Quoted(path).c_str());
  }
  const std::string last = path + ".last";
  if (os::FileExists(last)) {
    if (!os::RemoveFile(last)) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to remove last log file at %s",
                          Quoted(last).c_str());
    }
  } else {
    __android_log_print(ANDROID_LOG_INFO, kTag, "Last log file does not exist at %s",
                        Quoted(last).c_str());
  }
}

}  // namespace android::hardware::bluetooth::V1_1::btlinux

namespace android::hardware::bluetooth::hci {

bool IsBtSnoopLogModeOn() {
  return android::base::GetProperty("persist.bluetooth.btsnooplogmode", "disabled") == "full";
}

}  // namespace android::hardware::bluetooth::hci
