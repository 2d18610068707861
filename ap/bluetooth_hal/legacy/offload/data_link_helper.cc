#include "bluetooth_hal/legacy/offload/data_link_helper.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "bluetooth_hal/util/log_files.h"

namespace android::hardware::bluetooth::hci {
namespace {

using bluetooth_hal::util::Log;
using bluetooth_hal::util::LogSeverity;
using vek::shared::bt_offload::kPacketHeadBytes;

constexpr char kTag[] = "veder.data_link_helper";
constexpr auto kOpenTimeout = std::chrono::seconds(5);
constexpr auto kWriteWait = std::chrono::milliseconds(500);
constexpr int kWriteWaits = 10;
constexpr auto kCloseTimeout = std::chrono::milliseconds(500);
// How long a close waits for the MCU to confirm the messages before it.
constexpr auto kDeliveryWait = std::chrono::milliseconds(500);
constexpr auto kPowerOnPause = std::chrono::milliseconds(50);
constexpr size_t kLineBytes = 128;
constexpr char kSnoopLogDirectory[] = "/data/vendor/bluetooth/";
constexpr char kSnoopLogPrefix[] = "btsnoop_hci_mcu-";
constexpr size_t kSnoopLogsKept = 10;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char line[kLineBytes];
  std::snprintf(line, sizeof(line), format, args...);
  return line;
}

// The command line of a command about to be written.
std::string CommandLine(const OffloadCommand& command) {
  const char* name = DataLinkCmdToString(static_cast<uint32_t>(command.cmd()));
  const uint32_t id = command.packet_id();
  switch (command.cmd()) {
    case DataLinkCmd::kPrepareTransport:
      return Format("DataLink Sending CMD: %s{packet_id: %u, enabled:%u}", name, id,
                    command.word(2));
    case DataLinkCmd::kPowerControl:
      return Format(
          "DataLink Sending CMD: %s{packet_id: %u, enable:%u, configYrePowerPinControl: %u}", name,
          id, command.word(2), command.word(3));
    case DataLinkCmd::kBaudrateChange:
      return Format("DataLink Sending CMD: %s{packet_id: %u, speed: %u, num_stop_bits: %u}", name,
                    id, command.word(2), command.word(3));
    case DataLinkCmd::kLpmEnable:
      return Format("DataLink Sending CMD: %s{packet_id: %u, enable:%u, idle_time:%u}", name, id,
                    command.word(2), command.word(3));
    case DataLinkCmd::kTriggerDebugDump:
      return Format("DataLink Sending CMD: %s{packet_id: %u}", name, id);
    default:
      return Format("DataLink Sending CMD: %s{packet_id: %u, enable:%u}", name, id,
                    command.word(2));
  }
}

}  // namespace

DataLinkHelper::DataLinkHelper(std::unique_ptr<vek::shared::data_link::DataLink> link,
                               Diagnostics& diagnostics, std::unique_ptr<RpcHelper> snoop_log)
    : link_(std::move(link)),
      diagnostics_(diagnostics),
      read_result_(pw::ByteSpan()),
      snoop_log_(snoop_log ? std::move(snoop_log) : std::make_unique<RpcHelper>()) {}

DataLinkHelper::~DataLinkHelper() {
  if (link_open_.load()) Deinitialize();
  if (reader_.joinable()) reader_.join();
}

uint32_t DataLinkHelper::last_sent_packet_id() const { return last_sent_packet_id_.load(); }

bool DataLinkHelper::PrepareTransport(bool open) {
  Log(LogSeverity::kDebug, kTag, "PrepareTransport()");
  if (open && link_open_.load()) {
    // Already open: the MCU hears of it at once.
    Log(LogSeverity::kInfo, kTag, "PrepareTransport: DataLink client already opened");
  } else {
    if (open) {
      Log(LogSeverity::kInfo, kTag, "PrepareTransport: Opening DataLink client");
      closing_ = false;
      link_->Open(*this);
    }
    if (!link_opened_.try_acquire_for(kOpenTimeout)) {
      // The link may be destroyed only once it has closed: wait for it.
      closing_ = true;
      (void)link_closed_.try_acquire();
      link_->Close();
      if (!link_closed_.try_acquire_for(kCloseTimeout)) {
        Log(LogSeverity::kError, kTag, "PrepareTransport: Timeout while waiting for link to close");
      }
      diagnostics_.ReportError(kErrorNotEstablished,
                               "DataLink unable to establish connection after 5 seconds");
      return false;
    }
    Log(LogSeverity::kInfo, kTag, "PrepareTransport: DataLink client opened!");
  }
  return SendCommand([open](uint32_t id) { return OffloadCommand::PrepareTransport(id, open); });
}

bool DataLinkHelper::PowerControl(bool enable, bool mcu_drives_power_pin) {
  const bool sent = SendCommand(
      [&](uint32_t id) { return OffloadCommand::PowerControl(id, enable, mcu_drives_power_pin); });
  if (enable) (void)never_released_.try_acquire_for(kPowerOnPause);
  return sent;
}

bool DataLinkHelper::UserialOpen(bool open) {
  userial_open_ = open;
  return true;
}

bool DataLinkHelper::BaudrateChange(int speed) {
  return SendCommand([speed](uint32_t id) {
    return OffloadCommand::BaudrateChange(id, static_cast<uint32_t>(speed));
  });
}

bool DataLinkHelper::LpmEnable(bool enable) {
  return SendCommand([enable](uint32_t id) { return OffloadCommand::LpmEnable(id, enable); });
}

bool DataLinkHelper::SniffOffloadEnable(bool enable) {
  return SendCommand([enable](uint32_t id) { return OffloadCommand::SniffEnable(id, enable); });
}

bool DataLinkHelper::SnoopLogEnable(bool enable) {
  return SendCommand([enable](uint32_t id) { return OffloadCommand::SnoopLogEnable(id, enable); });
}

bool DataLinkHelper::GetTransportLayerDebugDump() {
  const bool sent = SendCommand([](uint32_t id) { return OffloadCommand::TriggerDebugDump(id); });
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
  snoop_log_->GetSnoopLog(std::string(kSnoopLogDirectory) + kSnoopLogPrefix + stamp + ".log");
  bluetooth_hal::util::DeleteOldestFiles(kSnoopLogDirectory, std::string(kSnoopLogPrefix),
                                         kSnoopLogsKept);
  return sent;
}

void DataLinkHelper::WriteFailureLine(const char* operation, uint32_t cmd, pw::Status status) {
  diagnostics_.Record(
      Line::kCommandFailure, LogSeverity::kError, operation,
      Format("DataLink Sending CMD failed! %s: %s", DataLinkCmdToString(cmd), status.str()));
}

bool DataLinkHelper::SendCommand(const std::function<OffloadCommand(uint32_t)>& build) {
  std::lock_guard lock(write_mutex_);
  const OffloadCommand command = build(++last_sent_packet_id_);
  const char* operation = DataLinkCmdToString(static_cast<uint32_t>(command.cmd()));
  diagnostics_.Record(Line::kCommand, LogSeverity::kInfo, operation, CommandLine(command));
  const std::span<const uint8_t> pieces[] = {command.bytes()};
  const pw::Status status = BlockingWrite(pieces);
  if (!status.ok()) WriteFailureLine(operation, static_cast<uint32_t>(command.cmd()), status);
  return status.ok();
}

uint32_t DataLinkHelper::SendHci(uint8_t type, const uint8_t* data, uint32_t count,
                                 bool is_command) {
  struct Anchor {
    explicit Anchor(Diagnostics& diagnostics) : diagnostics(diagnostics) {
      diagnostics.SendHciAnchor(true);
    }
    ~Anchor() { diagnostics.SendHciAnchor(false); }
    Diagnostics& diagnostics;
  } anchor(diagnostics_);
  if (count > kMaxSendHciBytes || (count > 0 && data == nullptr)) {
    // Over what one message carries: the packet cannot go.
    Log(LogSeverity::kError, kTag,
        Format("SendHci: refused a packet of %u bytes (at most %zu), %u refused so far", count,
               kMaxSendHciBytes, static_cast<unsigned>(++refused_packets_)));
    return 0;
  }
  std::lock_guard lock(write_mutex_);
  const auto head = SendHciHead(++last_sent_packet_id_, is_command, count);
  const std::span<const uint8_t> pieces[] = {head, {&type, 1}, {data, count}};
  const pw::Status status = BlockingWrite(pieces);
  if (!status.ok()) {
    WriteFailureLine("SendHci", static_cast<uint32_t>(DataLinkCmd::kSendHci), status);
    return 0;
  }
  return count;
}

pw::Status DataLinkHelper::BlockingWrite(std::span<const std::span<const uint8_t>> pieces) {
  const uint8_t connection = connection_count_.load();
  if (!link_open_.load()) {
    Log(LogSeverity::kError, kTag, "BlockingWrite: Attempted to write even though link is closed!");
    return pw::Status::ResourceExhausted();
  }
  size_t size = 0;
  for (const auto& piece : pieces) size += piece.size();
  // The link gives no buffer while it still holds a message (one whose write
  // stalled), and may not be asked for one then.
  std::optional<pw::multibuf::MultiBuf> buffer;
  if (!write_in_flight_.load()) buffer = link_->GetWriteBuffer(size);
  std::optional<pw::ByteSpan> bytes;
  if (buffer.has_value()) bytes = buffer->ContiguousSpan();
  if (!bytes.has_value() || bytes->size() != size) {
    if (link_open_.load() && connection_count_.load() == connection) {
      // The link still holds an earlier message (one that stalled): this
      // one cannot go now.
      Log(LogSeverity::kError, kTag, "BlockingWrite: Could not allocate write buffer");
      return pw::Status::Unavailable();
    }
    Log(LogSeverity::kWarning, kTag,
        "BlockingWrite: DataLink disconnected detected, dropping write");
    return pw::Status::Unavailable();
  }
  size_t offset = 0;
  for (const auto& piece : pieces) {
    for (uint8_t byte : piece) (*bytes)[offset++] = static_cast<std::byte>(byte);
  }
  (void)write_done_.try_acquire();  // no result of an earlier write counts for this one
  write_in_flight_ = true;
  const pw::Status written = link_->Write(std::move(*buffer));
  if (!written.ok()) {
    write_in_flight_ = false;
    Log(LogSeverity::kError, kTag,
        Format("BlockingWrite: Failed to write to link: %s", written.str()));
    return written;
  }
  int failed_waits = 0;
  bool done = false;
  while (failed_waits < kWriteWaits) {
    if (write_done_.try_acquire_for(kWriteWait)) {
      done = true;
      break;
    }
    if (!link_open_.load()) {
      diagnostics_.Record(Line::kWriteWarning, LogSeverity::kWarning, "BlockingWrite",
                          "Link closed while waiting for BlockingWrite to complete");
      return pw::Status::DataLoss();
    }
    ++failed_waits;
    diagnostics_.Record(Line::kWriteWarning, LogSeverity::kWarning, "BlockingWrite",
                        Format("BlockingWrite didn't send after 500ms. size: %zu, attempt: %d",
                               size, failed_waits));
  }
  if (!done) {
    diagnostics_.ReportError(kErrorWriteStalled, "BlockingWrite timed out");
    return pw::Status::DeadlineExceeded();
  }
  if (!write_status_.ok()) {
    Log(LogSeverity::kError, kTag,
        Format("BlockingWrite: Writing to link returned error: %s", write_status_.str()));
  }
  return write_status_;
}

void DataLinkHelper::HandleConnectionStatus(bool open) {
  Log(LogSeverity::kInfo, kTag, Format("HandleConnectionStatus() open=%d", open ? 1 : 0));
  const bool was_open = link_open_.load();
  if (open && !was_open) {
    write_in_flight_ = false;  // a new connection holds no message
    link_open_ = true;
    ++connection_count_;
    link_opened_.release();
  } else if (!open && was_open) {
    // Whether this end asked for the close is read before the close is
    // made known: a close that waits for this event may return, and the
    // link be opened again, as soon as it is.
    const bool asked_for = closing_.load();
    link_open_ = false;
    link_closed_.release();
    if (!asked_for) {
      diagnostics_.ReportError(kErrorDisconnected, "DataLink received disconnection event");
    }
  } else {
    Log(LogSeverity::kDebug, kTag,
        Format("HandleConnectionStatus: Received unexpected connection event: previously was %s, "
               "now %s",
               was_open ? "open" : "closed", open ? "open" : "closed"));
    link_open_ = open;
    // A link closed before it opened has closed all the same.
    if (!open) link_closed_.release();
  }
}

void DataLinkHelper::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  diagnostics_.AcquireTransportWakeSource();
  {
    std::lock_guard lock(read_mutex_);
    read_result_ = result;
  }
  read_done_.release();
}

void DataLinkHelper::HandleWriteResult(pw::Status status) {
  write_in_flight_ = false;
  write_status_ = status;
  write_done_.release();
}

void DataLinkHelper::Dispatch(std::span<const uint8_t> received) {
  const pw::Result<ControllerPacket> read = ReadControllerPacket(received);
  if (!read.ok()) {
    Log(LogSeverity::kError, kTag,
        Format("ReaderThread: skipped a packet of %zu bytes whose payload_length passes its end",
               received.size()));
    return;
  }
  last_received_packet_id_ = read->packet_id;
  const std::vector<uint8_t> payload(read->payload.begin(), read->payload.end());
  switch (read->cmd) {
    case static_cast<uint32_t>(DataLinkCmd::kAclPacket):
      if (acl_callback_) acl_callback_(payload);
      return;
    case static_cast<uint32_t>(DataLinkCmd::kScoPacket):
      if (sco_callback_) sco_callback_(payload);
      return;
    case static_cast<uint32_t>(DataLinkCmd::kEventPacket):
      if (event_callback_) event_callback_(payload);
      return;
    case static_cast<uint32_t>(DataLinkCmd::kIsoPacket):
      if (iso_callback_) iso_callback_(payload);
      return;
    default:
      break;
  }
  if (read->cmd < vek::shared::bt_offload::kDataLinkCmdCount) {
    // A kind only the application processor sends: the MCU broke the
    // protocol, but the link and the packets after this one are sound.
    Log(LogSeverity::kError, kTag,
        Format("ReaderThread: Invalid DataLinkCmd received: %s, skipped",
               DataLinkCmdToString(read->cmd)));
  }
}

void DataLinkHelper::ReaderThread() {
  const auto received_span = [](const pw::ByteSpan& bytes) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  };
  while (link_open_.load()) {
    (void)read_done_.try_acquire();
    const pw::Status posted = link_->Read(read_buffer_);
    if (!posted.ok()) {
      if (posted.IsUnavailable() && closing_.load()) {
        diagnostics_.ReleaseTransportWakeSource();
        return;
      }
      Log(LogSeverity::kError, kTag,
          Format("ReaderThread: Reading from link return error: %s", posted.str()));
      continue;
    }
    diagnostics_.ReleaseTransportWakeSource();
    read_done_.acquire();
    pw::Result<pw::ByteSpan> result(pw::ByteSpan{});
    {
      std::lock_guard lock(read_mutex_);
      result = read_result_;
    }
    if (!result.ok()) {
      if (result.status().IsAborted() && closing_.load()) {
        diagnostics_.ReleaseTransportWakeSource();
        return;
      }
      Log(LogSeverity::kError, kTag,
          Format("ReaderThread: Reading from link return error: %s", result.status().str()));
      continue;
    }
    Dispatch(received_span(*result));
  }
  if (!closing_.load()) {
    Log(LogSeverity::kError, kTag, "ReaderThread: Reading thread exiting because link is closed");
  }
  diagnostics_.ReleaseTransportWakeSource();
}

void DataLinkHelper::Deinitialize() {
  Log(LogSeverity::kDebug, kTag, "Deinitialize()");
  // What was written last (the power-off of a close) reaches the MCU before
  // the close ends the session's stream.
  if (link_open_.load() && !link_->WaitUntilDelivered(kDeliveryWait)) {
    Log(LogSeverity::kWarning, kTag,
        "Deinitialize: the MCU did not confirm the last messages before the close");
  }
  closing_ = true;
  (void)link_closed_.try_acquire();
  link_->Close();
  if (link_open_.load() && !link_closed_.try_acquire_for(kCloseTimeout)) {
    Log(LogSeverity::kError, kTag,
        "Deinitialize: Timeout while waiting for link to close. DataLink may crash on "
        "destruction.");
  }
}

void DataLinkHelper::InitializeCallback(PacketCallback event, PacketCallback acl,
                                        PacketCallback sco, PacketCallback iso) {
  Log(LogSeverity::kDebug, kTag, "InitializeCallback()");
  if (reader_.joinable()) {
    Log(LogSeverity::kError, kTag, "InitializeCallback: the reader thread still runs");
    return;
  }
  event_callback_ = std::move(event);
  acl_callback_ = std::move(acl);
  sco_callback_ = std::move(sco);
  iso_callback_ = std::move(iso);
  reader_ = std::thread([this] { ReaderThread(); });
}

void DataLinkHelper::DeinitializeCallback() {
  Log(LogSeverity::kDebug, kTag, "DeinitializeCallback()");
  if (reader_.joinable()) reader_.join();
  event_callback_ = nullptr;
  acl_callback_ = nullptr;
  sco_callback_ = nullptr;
  iso_callback_ = nullptr;
}

std::string DataLinkHelper::DumpText() const {
  const std::string rule(45, '=');
  return rule + "\nData Link\n" + rule +
         "\nLast PacketID Sent: " + std::to_string(last_sent_packet_id_.load()) +
         "\nLast PacketID Received: " + std::to_string(last_received_packet_id_.load()) + "\n";
}

void DataLinkHelper::dump(int fd) {
  const std::string text = DumpText();
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

}  // namespace android::hardware::bluetooth::hci
