#pragma once

// Bulky sensor data (the PPG foundation data) comes from the MCU's debug-log
// service as records of tag 10, which the MCU supervisor appends to
// "debug_log.tag10" and its rotated generations ".1" to ".6" in the MCU log
// folder. A record of tag 13 marks the start of a transfer, one of tag 14 its
// end. The parser watches the folder; when the end marker's file changes
// after the start marker's, it reads the tag-10 files oldest first as one
// stream of length-prefixed records (a record may run on into the next
// file), deletes them, and hands the records to the service as metric events
// in bounded batches.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "health_service/file_observer.h"
#include "health_service/sensor_client_callback.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

inline constexpr char kMcuLogDirectory[] = "/data/vendor/log/mcu/";
inline constexpr size_t kMaxEventsPerBatch = 1500;
inline constexpr size_t kBatchBytesLimit = 102400;  // a batch's bytes stay below this
inline constexpr uint64_t kMaxRecordLength = 2147483647u;

// Splits the contents of the data files, oldest first, into records. No
// result when a length prefix is cut by the end of a file or is too large; a
// record still incomplete after the last file is dropped. A length is never
// trusted beyond the bytes that are left.
std::optional<std::vector<std::vector<uint8_t>>> SplitDataRecords(
    const std::vector<std::vector<uint8_t>>& files);

// Groups the records into batches of events with one time stamp.
std::vector<std::vector<SensorEvent>> BuildEventBatches(std::vector<std::vector<uint8_t>> records,
                                                        SensorDataType type,
                                                        uint64_t time_stamp_ns);

// Only "debug_log.tag10" and its generations ".1" to ".6" are data files.
bool IsDataFileName(std::string_view name);

class DebugLogServiceFileParser {
 public:
  struct Options {
    std::string directory = kMcuLogDirectory;  // ends with '/'
    std::chrono::milliseconds pause{500};      // after each batch
    std::function<uint64_t()> clock;           // elapsed-realtime ns
  };

  DebugLogServiceFileParser(int32_t canonical_type, SensorClientCallback& callback);
  DebugLogServiceFileParser(int32_t canonical_type, SensorClientCallback& callback,
                            Options options);
  ~DebugLogServiceFileParser();

  // The watch callback (on the observer's thread).
  void OnFileEvent(int mask, std::string_view name);
  void HandleStopWriting();
  bool DeleteDataLogFiles();
  void SendSensorEventBatches(const std::vector<std::vector<SensorEvent>>& batches);

  SensorDataType sensor_data_type() const { return sensor_data_type_; }

 private:
  std::vector<std::string> GetOrderedDataFilePaths() const;

  SensorDataType sensor_data_type_;
  SensorClientCallback& callback_;
  Options options_;
  bool transfer_started_ = false;
  bool delete_failed_ = false;
  FileObserver observer_;  // last: stops before the rest goes
};

// The process-wide parser, replaced (the earlier one destroyed) on each call.
// Empty 'options' means the platform's folder and pacing.
void StartDebugLogServiceFileParser(int32_t canonical_type, SensorClientCallback& callback,
                                    std::optional<DebugLogServiceFileParser::Options> options = {});
void StopDebugLogServiceFileParser();

}  // namespace vendor::norvale_hathwick::healthservices::implementation
