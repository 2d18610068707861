#pragma once

// Debug clients keep a short log of their own (the last 10 lines) and add
// titled sections to the HAL dump and to coredumps. DurationTracker writes
// the entry and exit records of an anchored operation.

#include <cstdint>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::debug {

class DebugClient {
 public:
  static constexpr size_t kMaxClientLogs = 10;

  // A line being written; emitted when the stream is destroyed.
  class ClientLogStream {
   public:
    ClientLogStream(DebugClient& client, util::LogSeverity severity, const char* tag);
    ~ClientLogStream();
    ClientLogStream(ClientLogStream&& other) noexcept;
    ClientLogStream(const ClientLogStream&) = delete;
    ClientLogStream& operator=(const ClientLogStream&) = delete;

    template <typename T>
    ClientLogStream& operator<<(const T& value) {
      message_ << value;
      return *this;
    }

   private:
    DebugClient* client_;
    util::LogSeverity severity_;
    const char* tag_;
    std::ostringstream prefix_;
    std::ostringstream message_;
  };

  DebugClient();
  virtual ~DebugClient();
  DebugClient(const DebugClient&) = delete;
  DebugClient& operator=(const DebugClient&) = delete;

  virtual void OnGenerateCoredump(CoredumpErrorCode error_code, uint8_t sub_error_code) {}
  virtual std::vector<Coredump> Dump();

  std::string GetClientLogsInString() const;
  ClientLogStream ClientLog(util::LogSeverity severity, const char* tag);
  void SetClientLogTag(const std::string& tag);

 private:
  void AppendLine(std::string line);

  mutable std::mutex mutex_;
  std::deque<std::string> client_logs_;
  std::string client_log_tag_;
};

class DurationTracker {
 public:
  DurationTracker(AnchorType anchor, std::string_view operation);
  ~DurationTracker();
  // What the tracker records when its scope begins and ends, for a scope
  // that is not one block.
  static void Enter(AnchorType anchor, std::string_view operation);
  static void Leave(AnchorType anchor, std::string_view operation);
  DurationTracker(const DurationTracker&) = delete;
  DurationTracker& operator=(const DurationTracker&) = delete;

 private:
  AnchorType anchor_;
  std::string operation_;
};

}  // namespace bluetooth_hal::debug
