#include "health_service/debug_log_file_parser.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "health_service/capabilities.h"
#include "health_service/sensor_client_config.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

constexpr char kDataFileName[] = "debug_log.tag10";
constexpr char kStartMarker[] = "debug_log.tag13";
constexpr char kEndMarker[] = "debug_log.tag14";
constexpr int32_t kPpgDerivation = 50;
constexpr int32_t kRecordAccuracy = 5;

// Reads a base-128 varint at 'at'; no result when the bytes end inside it or
// it does not fit in 64 bits.
std::optional<uint64_t> ReadVarint(const std::vector<uint8_t>& bytes, size_t* at) {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (*at >= bytes.size()) return std::nullopt;
    uint8_t byte = bytes[(*at)++];
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  uint8_t buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->insert(out->end(), buffer, buffer + n);
  }
  ::close(fd);
  return true;
}

}  // namespace

bool IsDataFileName(std::string_view name) {
  std::string_view base(kDataFileName);
  if (name.substr(0, base.size()) != base) return false;
  std::string_view rest = name.substr(base.size());
  return rest.empty() || (rest.size() == 2 && rest[0] == '.' && rest[1] >= '1' && rest[1] <= '6');
}

std::optional<std::vector<std::vector<uint8_t>>> SplitDataRecords(
    const std::vector<std::vector<uint8_t>>& files) {
  std::vector<size_t> left_after(files.size() + 1, 0);
  for (size_t i = files.size(); i > 0; --i) left_after[i - 1] = left_after[i] + files[i - 1].size();
  std::vector<std::vector<uint8_t>> records;
  std::optional<std::vector<uint8_t>> pending;
  size_t missing = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    const std::vector<uint8_t>& bytes = files[f];
    size_t at = 0;
    for (;;) {
      if (!pending) {
        if (at == bytes.size()) break;  // clean end of this file
        std::optional<uint64_t> length = ReadVarint(bytes, &at);
        if (!length || *length > kMaxRecordLength) return std::nullopt;
        missing = static_cast<size_t>(*length);
        pending.emplace();
        // What is reserved never exceeds what the files still hold.
        size_t left = left_after[f] - at;
        pending->reserve(std::min(missing, left));
      }
      size_t take = std::min(missing, bytes.size() - at);
      pending->insert(pending->end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                      bytes.begin() + static_cast<ptrdiff_t>(at + take));
      at += take;
      missing -= take;
      if (missing != 0) break;  // goes on in the next file
      records.push_back(std::move(*pending));
      pending.reset();
    }
  }
  return records;
}

std::vector<std::vector<SensorEvent>> BuildEventBatches(std::vector<std::vector<uint8_t>> records,
                                                        SensorDataType type,
                                                        uint64_t time_stamp_ns) {
  std::vector<std::vector<SensorEvent>> batches;
  size_t bytes = 0;
  for (std::vector<uint8_t>& record : records) {
    bool full = !batches.empty() && (batches.back().size() >= kMaxEventsPerBatch ||
                                     bytes + record.size() >= kBatchBytesLimit);
    if (batches.empty() || full) {
      batches.emplace_back();
      bytes = 0;
    }
    bytes += record.size();
    SensorEvent event;
    event.sensor_data_type = type;
    event.time_stamp_ns = time_stamp_ns;
    event.accuracy = kRecordAccuracy;
    event.value = std::move(record);
    batches.back().push_back(std::move(event));
  }
  return batches;
}

DebugLogServiceFileParser::DebugLogServiceFileParser(int32_t canonical_type,
                                                     SensorClientCallback& callback)
    : DebugLogServiceFileParser(canonical_type, callback, Options{}) {}

DebugLogServiceFileParser::DebugLogServiceFileParser(int32_t canonical_type,
                                                     SensorClientCallback& callback,
                                                     Options options)
    : sensor_data_type_(MapCanonicalTypeToSensorDataType(canonical_type, kPpgDerivation)),
      callback_(callback),
      options_(std::move(options)) {
  if (!options_.clock) options_.clock = GetElapsedRealtimeNano;
  if (options_.directory.empty() || options_.directory.back() != '/') options_.directory += '/';
  // Data left from before the start is never replayed.
  DeleteDataLogFiles();
  observer_.StartWatching(options_.directory,
                          [this](int mask, std::string_view name) { OnFileEvent(mask, name); });
}

DebugLogServiceFileParser::~DebugLogServiceFileParser() = default;

void DebugLogServiceFileParser::OnFileEvent(int mask, std::string_view name) {
  if ((mask & IN_MODIFY) == 0 || name.size() != 15) return;
  if (name == kStartMarker) {
    transfer_started_ = true;
  } else if (name == kEndMarker) {
    HandleStopWriting();
  }
}

std::vector<std::string> DebugLogServiceFileParser::GetOrderedDataFilePaths() const {
  std::vector<std::string> paths;
  DIR* dir = ::opendir(options_.directory.c_str());
  if (dir == nullptr) return paths;
  while (dirent* entry = ::readdir(dir)) {
    if (IsDataFileName(entry->d_name)) paths.push_back(options_.directory + entry->d_name);
  }
  ::closedir(dir);
  // Descending: ".6" ... ".1", then the current file (oldest first).
  std::sort(paths.begin(), paths.end(), std::greater<>());
  return paths;
}

bool DebugLogServiceFileParser::DeleteDataLogFiles() {
  for (const std::string& path : GetOrderedDataFilePaths()) {
    if (::unlink(path.c_str()) != 0) {
      delete_failed_ = true;
      return false;
    }
  }
  delete_failed_ = false;
  return true;
}

void DebugLogServiceFileParser::HandleStopWriting() {
  if (!transfer_started_ || delete_failed_) {
    transfer_started_ = false;
    DeleteDataLogFiles();
    return;
  }
  transfer_started_ = false;
  uint64_t now = options_.clock();
  std::vector<std::vector<uint8_t>> files;
  bool readable = true;
  for (const std::string& path : GetOrderedDataFilePaths()) {
    files.emplace_back();
    if (!ReadFile(path, &files.back())) {
      readable = false;
      break;
    }
  }
  std::optional<std::vector<std::vector<uint8_t>>> records;
  if (readable) records = SplitDataRecords(files);
  files.clear();
  DeleteDataLogFiles();
  if (!records) return;
  SendSensorEventBatches(BuildEventBatches(std::move(*records), sensor_data_type_, now));
}

void DebugLogServiceFileParser::SendSensorEventBatches(
    const std::vector<std::vector<SensorEvent>>& batches) {
  if (batches.empty() || batches.front().empty()) return;
  std::vector<Availability> available =
      OnAvailabilityAvailable({sensor_data_type_}, batches.front().front().time_stamp_ns);
  if (!available.empty()) callback_.OnAvailabilityUpdate(available);
  for (const std::vector<SensorEvent>& batch : batches) {
    callback_.OnSensorEvent(SensorEventType::kMetricDataEvent, batch);
    std::this_thread::sleep_for(options_.pause);
  }
}

namespace {
std::mutex parser_mutex;
std::unique_ptr<DebugLogServiceFileParser> parser;
}  // namespace

void StartDebugLogServiceFileParser(int32_t canonical_type, SensorClientCallback& callback,
                                    std::optional<DebugLogServiceFileParser::Options> options) {
  std::lock_guard lock(parser_mutex);
  parser.reset();
  parser = std::make_unique<DebugLogServiceFileParser>(
      canonical_type, callback, options.value_or(DebugLogServiceFileParser::Options{}));
}

void StopDebugLogServiceFileParser() {
  std::lock_guard lock(parser_mutex);
  parser.reset();
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
