/*
 * Keeps the HAL's recent log in memory and turns it into the text of a dump. AddLog feeds a
 * bounded list of records and a map with the latest record for each anchor. BuildDump first
 * collects the sections of the registered clients, then frames the log with the beginning and end
 * sections inside, and puts the custom sections after the frame. One mutex guards the records, the
 * anchors, the client set and the UART node path, and each step locks it separately.
 */
#include "bluetooth_hal/debug/debug_central.h"

#include <cstdio>
#include <fstream>

#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/util/logger.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::debug {
namespace {

using util::Log;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.debug_central";

// Takes a string as the unit because "═" is three bytes in UTF-8 and doesn't fit a char: 58 of
// them are 174 bytes.
std::string Repeat(std::string_view unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// Each line of `content` (a trailing line feed adds no empty line) with
// `prefix` in front.
std::string IndentLines(std::string_view content, std::string_view prefix) {
  std::string text;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    // The last line may lack a line feed. `end` is then the size and `start` moves past it, which
    // ends the loop; the output line gets a line feed all the same.
    if (end == std::string_view::npos) end = content.size();
    text += prefix;
    text += content.substr(start, end - start);
    text += '\n';
    start = end + 1;
  }
  return text;
}

}  // namespace

// With `indent` false the content goes in as it is, so it must bring its own bars and end in a
// line feed, or the closing bar would land on its last line.
std::string GenerateHalLogStringFrame(std::string_view title, std::string_view content,
                                      bool indent) {
  const std::string rule = Repeat("═", 58);
  std::string text = "╔" + rule + "\n";
  text += "║ BEGIN of " + std::string(title) + "\n";
  text += "╠" + rule + "\n";
  text += "║\n";
  text += indent ? IndentLines(content, "║\t") : std::string(content);
  text += "║\n";
  text += "╠" + rule + "\n";
  text += "║ END of " + std::string(title) + "\n";
  text += "╚" + rule + "\n";
  text += "\n";
  return text;
}

// Lines of the content sit one tab deeper than the title. Empty content leaves just the heading
// and the closing bar.
std::string GenerateHalLogString(std::string_view title, std::string_view content, bool indent) {
  const std::string rule = Repeat("=", 45);
  std::string text = "║\t" + rule + "\n";
  text += "║\t" + std::string(title) + "\n";
  text += "║\t" + rule + "\n";
  text += indent ? IndentLines(content, "║\t\t") : std::string(content);
  text += "║\n";
  return text;
}

std::string CoredumpToStringLog(const std::vector<Coredump>& sections, CoredumpPosition position) {
  std::string text;
  for (const Coredump& section : sections) {
    // Callers pass the same list once for each position, and this picks out the sections that
    // belong there.
    if (section.position != position) continue;
    switch (position) {
      case CoredumpPosition::kBeginning:
      case CoredumpPosition::kEnd:
        text += GenerateHalLogString(section.title, section.content, true);
        break;
      case CoredumpPosition::kCustom:
        // No frame and no separator: title "Custom:" and content "three\n" give "Custom:three\n".
        text += section.title + section.content;
        break;
    }
  }
  return text;
}

// A node that can't be opened still gets its block, with a failure line in it, so the dump shows
// that it was tried.
std::string DumpDebugfs(const std::string& path) {
  std::ifstream in(vek::pathroot::Resolve(path));
  std::string content;
  if (in.is_open()) {
    std::string line;
    while (std::getline(in, line)) content += line + "\n";
  } else {
    content = "Fail to read debugfs: " + path + "\n";
  }
  return GenerateHalLogString("Debugfs: " + path, content, true);
}

DebugCentral& DebugCentral::Get() {
  // Lives to process exit: threads of the HAL (the router's among them)
  // may still log while static objects are destroyed.
  static DebugCentralImpl* central = new DebugCentralImpl();
  return *central;
}

// The set holds bare pointers and owns nothing, so a client has to unregister before it goes away.
// Null and repeated clients are refused with false.
bool DebugCentralImpl::RegisterDebugClient(DebugClient* client) {
  if (client == nullptr) return false;
  std::lock_guard lock(mutex_);
  if (!clients_.insert(client).second) {
    Log(LogSeverity::kWarning, kTag, "debug client already registered!");
    return false;
  }
  return true;
}

bool DebugCentralImpl::UnregisterDebugClient(DebugClient* client) {
  if (client == nullptr) return false;
  std::lock_guard lock(mutex_);
  if (clients_.erase(client) == 0) {
    Log(LogSeverity::kWarning, kTag, "debug client was not registered!");
    return false;
  }
  return true;
}

void DebugCentralImpl::AddLog(AnchorType anchor, std::string_view text) {
  std::lock_guard lock(mutex_);
  // The stamp is taken under the lock, so the records are in the order of their stamps as long as
  // the clock isn't set back.
  Record record{std::string(text), util::Logger::GetLogFormatTimestamp()};
  // Dropping the oldest before adding keeps the list at kMaxHalLogRecords at most.
  if (hal_log_.size() >= kMaxHalLogRecords) hal_log_.pop_front();
  hal_log_.push_back(record);
  // The list takes its copy first, because the move leaves `record` without its text.
  if (anchor != AnchorType::kNoAnchor) anchor_log_[anchor] = std::move(record);
}

std::vector<Coredump> DebugCentralImpl::GetCoredumpFromDebugClients() {
  std::lock_guard lock(mutex_);
  std::vector<Coredump> sections;
  // The lock is held during the clients' Dump calls, so an unregistration on another thread waits
  // until the loop is done.
  for (DebugClient* client : clients_) {
    if (client == nullptr) {
      Log(LogSeverity::kWarning, kTag,
          "GetCoredumpFromDebugClients: null router client in the registration list!");
      continue;
    }
    for (Coredump& section : client->Dump()) sections.push_back(std::move(section));
  }
  return sections;
}

// The caller gathers the sections beforehand, since GetCoredumpFromDebugClients locks mutex_
// itself. Custom sections in the list are passed over here.
std::string DebugCentralImpl::DumpBluetoothHalLog(const std::vector<Coredump>& sections) {
  std::lock_guard lock(mutex_);
  std::string text = CoredumpToStringLog(sections, CoredumpPosition::kBeginning);
  std::string anchors;
  // Anchors come out in the order of the map, not by time.
  for (const auto& [anchor, record] : anchor_log_) {
    anchors += record.timestamp + ": " + record.text + "\n";
  }
  text += GenerateHalLogString("Anchor Log", anchors, true);
  std::string records;
  for (const Record& record : hal_log_) records += record.timestamp + ": " + record.text + "\n";
  text += GenerateHalLogString("Bluetooth HAL Log", records, true);
  text += CoredumpToStringLog(sections, CoredumpPosition::kEnd);
  // Without a UART port neither node is read, not even the one with the fixed path.
  if (!uart_debug_node_.empty()) {
    text += DumpDebugfs(uart_debug_node_);
    text += DumpDebugfs("dev/logbuffer_btlpm");
  }
  return text;
}

std::string DebugCentralImpl::BuildDump() {
  const std::vector<Coredump> sections = GetCoredumpFromDebugClients();
  std::string text =
      GenerateHalLogStringFrame("Bluetooth HAL DUMP", DumpBluetoothHalLog(sections), false);
  text += CoredumpToStringLog(sections, CoredumpPosition::kCustom);
  return text;
}

void DebugCentralImpl::Dump(int fd) {
  Log(LogSeverity::kInfo, kTag, "Dump: Write bt coredump files to `IBluetoothHci_default.txt`.");
  // The text is complete and the lock released before the write, so a slow reader of `fd` doesn't
  // hold up threads that log.
  const std::string text = BuildDump();
  (void)util::SystemCallWrapper::GetWrapper().Write(fd, text.data(), text.size());
  FlushCoredumpToFd(fd);
}

void DebugCentralImpl::SetBtUartDebugPort(std::string_view uart_port) {
  if (uart_port.empty()) {
    Log(LogSeverity::kError, kTag, "SetBtUartDebugPort: UART port is empty!");
    return;
  }
  // The part from the first digit on names the node: "/dev/ttySAC16" gives "/dev/logbuffer_tty16".
  // A port that is empty or has no digit leaves the earlier node unchanged.
  const size_t digit = uart_port.find_first_of("0123456789");
  if (digit == std::string_view::npos) {
    Log(LogSeverity::kError, kTag, "SetBtUartDebugPort: Cannot found uart port!");
    return;
  }
  std::lock_guard lock(mutex_);
  uart_debug_node_ = "/dev/logbuffer_tty" + std::string(uart_port.substr(digit));
  Log(LogSeverity::kInfo, kTag, "SetBtUartDebugPort: Serial debug port: " + uart_debug_node_ + ".");
}

std::string DebugCentralImpl::GetUartDebugNodePath() {
  std::lock_guard lock(mutex_);
  return uart_debug_node_;
}

void DebugCentralImpl::DumpPartialHalLogToLogcat() {
  std::lock_guard lock(mutex_);
  // The comparison keeps the unsigned subtraction from wrapping when there are few records. With a
  // limit of 50, 400 records start at index 350 and 10 records at index 0.
  const size_t first =
      hal_log_.size() > kPartialDumpRecords ? hal_log_.size() - kPartialDumpRecords : 0;
  for (size_t i = first; i < hal_log_.size(); ++i) {
    Log(LogSeverity::kInfo, kTag,
        "DumpPartialHalLogToLogcat: " + hal_log_[i].timestamp + " - " + hal_log_[i].text);
  }
}

// The text goes out here because only at destruction has the whole chain of << been collected. An
// empty text adds no record.
LogHelper::~LogHelper() {
  const std::string text = text_.str();
  if (!text.empty()) {
    DebugCentral::Get().AddLog(anchor_, text);
    util::Log(severity_, tag_, text);
  }
  if (to_kernel_log_) util::Logger::WriteToKernelLog(text);
}

}  // namespace bluetooth_hal::debug
