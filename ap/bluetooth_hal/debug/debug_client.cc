/*
 * Gives a debug client a short log of its own that becomes a section of the dump. The client
 * registers with DebugCentral in its constructor and leaves in its destructor. In between,
 * ClientLog hands out a stream whose destructor logs the finished line and appends it to the
 * client's list. DurationTracker bypasses that list and writes its entry and exit records to
 * DebugCentral.
 */
#include "bluetooth_hal/debug/debug_client.h"

#include <utility>

#include "bluetooth_hal/util/logger.h"

namespace bluetooth_hal::debug {

DebugClient::ClientLogStream::ClientLogStream(DebugClient& client, util::LogSeverity severity,
                                              const char* tag)
    : client_(&client), severity_(severity), tag_(tag) {
  // The stamp tells when the stream was opened, not when the line was finished.
  prefix_ << util::Logger::GetLogFormatTimestamp() << ": ";
}

DebugClient::ClientLogStream::ClientLogStream(ClientLogStream&& other) noexcept
    : client_(other.client_), severity_(other.severity_), tag_(other.tag_) {
  prefix_ << other.prefix_.str();
  message_ << other.message_.str();
  // A null client silences the destructor of the moved-from stream, so the line is written once.
  other.client_ = nullptr;
}

DebugClient::ClientLogStream::~ClientLogStream() {
  if (client_ == nullptr) return;
  const std::string message = message_.str();
  if (message.empty()) return;
  util::Log(severity_, tag_, message);
  client_->AppendLine(prefix_.str() + message);
}

DebugClient::DebugClient() { DebugCentral::Get().RegisterDebugClient(this); }

DebugClient::~DebugClient() { DebugCentral::Get().UnregisterDebugClient(this); }

std::vector<Coredump> DebugClient::Dump() {
  std::string tag;
  {
    // The tag is copied in a scope of its own because GetClientLogsInString locks the same mutex.
    std::lock_guard lock(mutex_);
    tag = client_log_tag_;
  }
  if (tag.empty()) return {};
  return {Coredump{tag, GetClientLogsInString(), CoredumpPosition::kEnd}};
}

std::string DebugClient::GetClientLogsInString() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const std::string& line : client_logs_) text += line + "\n";
  return text;
}

DebugClient::ClientLogStream DebugClient::ClientLog(util::LogSeverity severity, const char* tag) {
  {
    std::lock_guard lock(mutex_);
    // The first tag used becomes the section title and stays, unless SetClientLogTag replaces it.
    if (client_log_tag_.empty() && tag != nullptr) client_log_tag_ = tag;
  }
  return ClientLogStream(*this, severity, tag);
}

void DebugClient::SetClientLogTag(const std::string& tag) {
  std::lock_guard lock(mutex_);
  client_log_tag_ = tag;
}

void DebugClient::AppendLine(std::string line) {
  std::lock_guard lock(mutex_);
  if (client_logs_.size() >= kMaxClientLogs) client_logs_.pop_front();
  client_logs_.push_back(std::move(line));
}

DurationTracker::DurationTracker(AnchorType anchor, std::string_view operation)
    : anchor_(anchor), operation_(operation) {
  Enter(anchor_, operation_);
}

DurationTracker::~DurationTracker() {
  if (!operation_.empty()) Leave(anchor_, operation_);
}

void DurationTracker::Enter(AnchorType anchor, std::string_view operation) {
  DebugCentral::Get().AddLog(anchor, "[ IN] " + std::string(operation));
}

void DurationTracker::Leave(AnchorType anchor, std::string_view operation) {
  DebugCentral::Get().AddLog(anchor, "[OUT] " + std::string(operation));
}

}  // namespace bluetooth_hal::debug
