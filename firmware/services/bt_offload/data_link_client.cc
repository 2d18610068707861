// Moves messages between the application processor's link and the Bluetooth offload behind port_.
// A finished read is stored in last_read_ and handled by a work item, which checks the message,
// calls the port and then posts the next read, so one read buffer serves them in turn. Outgoing
// packets get a 12-byte header and are sent one at a time: the sender holds send_mutex_ and blocks
// on write_done_ until the write result, a disconnect or the timeout. Setup() must run first, as
// it registers the client with the link, and it runs again after a disconnect to reopen the
// session.
#define PW_LOG_MODULE_NAME "BtOffload"

#include "vek/mf_services/bt_offload/data_link_client.h"

#include <array>
#include <cstring>
#include <mutex>
#include <optional>

#include "pw_log/log.h"

namespace vek::mf_services::bt_offload {
namespace {

constexpr size_t kCommandWordBytes = 4;

// Assembles a little-endian word byte by byte, so neither alignment nor host byte order matters:
// bytes 04 03 02 01 give 0x01020304. There is no bounds check here; the caller must know that
// index * 4 + 4 bytes are present.
uint32_t Word(pw::ConstByteSpan message, size_t index) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(message[index * 4 + i]) << (8 * i);
  }
  return value;
}

void PutWord(pw::ByteSpan out, size_t index, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[index * 4 + i] = static_cast<std::byte>(value >> (8 * i));
}

void HexDump(pw::ConstByteSpan bytes) {
  constexpr size_t kPerLine = 16;
  for (size_t offset = 0; offset < bytes.size(); offset += kPerLine) {
    // Three characters per byte plus a terminator make 49; the zero fill ends a shorter last line.
    char line[kPerLine * 3 + 1] = {};
    size_t used = 0;
    for (size_t i = offset; i < bytes.size() && i < offset + kPerLine; ++i) {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<uint8_t>(bytes[i]);
      line[used++] = kHex[byte >> 4];
      line[used++] = kHex[byte & 0xF];
      line[used++] = ' ';
    }
    PW_LOG_INFO("%04x: %s", static_cast<unsigned>(offset), line);
  }
}

}  // namespace

const char* DataLinkCmdToString(uint32_t command) {
  const char* name = shared::bt_offload::DataLinkCmdName(command);
  // The result goes straight into %s logs, so a null name must not get through.
  return name != nullptr ? name : "UNKNOWN";
}

DataLinkClient::DataLinkClient(shared::data_link::DataLink& link, OffloadPort& port,
                               pw::ByteSpan read_buffer,
                               pw::chrono::SystemClock::duration write_timeout)
    : link_(link), port_(port), read_buffer_(read_buffer), write_timeout_(write_timeout) {}

// Ok says only that the open was requested; the session itself is reported later through
// HandleConnectionStatus().
pw::Status DataLinkClient::Setup() {
  link_.Open(*this);
  return pw::OkStatus();
}

void DataLinkClient::HandleConnectionStatus(bool connected) {
  if (connected) {
    // The work queue is the whole offload's: other parts' pending items stay.
    port_
        .EnqueueWork([](void* self) { static_cast<DataLinkClient*>(self)->HandleConnected(); },
                     this)
        .IgnoreError();
    return;
  }
  // A sender waiting for a write on the closed session gives up now.
  if (link_writing_.exchange(false)) {
    // The exchange above lets either this path or HandleWriteResult() release a given write, not
    // both. The status is stored before the release because the woken sender reads it right after
    // acquiring.
    write_status_ = pw::Status::Unavailable();
    write_done_.release();
  }
  const pw::Status queued = port_.EnqueueWork(
      [](void* self) { static_cast<DataLinkClient*>(self)->HandleDisconnected(); }, this);
  if (!queued.ok()) {
    // Without the item the session would never reopen: reopen it here.
    PW_LOG_ERROR("BtOffload work queue refused the disconnect: %s", queued.str());
    HandleDisconnected();
  }
}

void DataLinkClient::HandleConnected() {
  PW_LOG_INFO("BtOffload DataLink Connected");
  bool expected = false;
  // A repeated report stops here, so it neither advances the generation nor posts a read.
  if (!connected_.compare_exchange_strong(expected, true)) {
    PW_LOG_INFO("BtOffload DataLink already connected");
    return;
  }
  generation_.fetch_add(1);
  PostRead(true);
}

void DataLinkClient::HandleDisconnected() {
  PW_LOG_INFO("BtOffload DataLink Disconnected");
  bool expected = true;
  // Only the step from connected to disconnected reopens the link, so a second disconnect report
  // does not open it twice.
  if (connected_.compare_exchange_strong(expected, false)) Setup().IgnoreError();
}

void DataLinkClient::HandleReadResult(pw::Result<pw::ByteSpan> result) {
  // Cleared before anything else, because PostRead() does nothing while the flag is set.
  read_outstanding_.store(false);
  // An aborted read belongs to a closed session: no item is queued and no read posted.
  // HandleConnected() starts reading again with the next session.
  if (result.status().IsAborted()) {
    PW_LOG_INFO("Cannot continue reading, link closed");
    return;
  }
  // Other read errors are stored and queued too, so the work item reports them and posts the read
  // again.
  last_read_ = result;
  const pw::Status queued = port_.EnqueueWork(
      [](void* data) {
        auto* self = static_cast<DataLinkClient*>(data);
        if (!self->HandleReadResultMessage().ok()) {
          self->port_.ReportQualityError(kQualityApLinkMessageUnhandled, nullptr);
        }
      },
      this);
  if (!queued.ok()) {
    // The message is lost, but the link must not be left without a read.
    messages_dropped_.fetch_add(1);
    PW_LOG_ERROR("BtOffload work queue refused a message (%s); dropped", queued.str());
    PostRead(false);
  }
}

// Claims read_outstanding_ before calling the link, so two callers cannot both hand it
// read_buffer_. The first argument changes nothing but the log text.
void DataLinkClient::PostRead(bool first) {
  // One read at a time: an item of an earlier session may have posted it.
  bool expected = false;
  if (!read_outstanding_.compare_exchange_strong(expected, true)) return;
  const pw::Status status = link_.Read(read_buffer_);
  if (status.ok()) return;
  // Gives the claim back; otherwise no later call could post a read.
  read_outstanding_.store(false);
  if (first) {
    PW_LOG_ERROR("link_.Read: %s", status.str());
  } else {
    PW_LOG_ERROR("link.Read: %s", status.str());
  }
}

pw::Status DataLinkClient::HandleReadResultMessage() {
  pw::Status result;
  if (!last_read_.ok()) {
    PW_LOG_ERROR("link.Read callback returned: %s", last_read_.status().str());
    result = last_read_.status();
  } else {
    result = ProcessMessage(*last_read_);
  }
  // Posted after processing because the message still lies in the read buffer, and posted whatever
  // the result, so a bad message does not stop the ones behind it.
  PostRead(false);
  return result;
}

// Each check makes the next access valid: four bytes for the command, a known command for the size
// lookup, then that command's minimum size for its arguments. A status other than Ok makes the
// work item report a quality error.
pw::Status DataLinkClient::ProcessMessage(pw::ConstByteSpan message) {
  const size_t size = message.size();
  if (size < kCommandWordBytes) {
    PW_LOG_ERROR("DataLink command too small. received size: %zu, min size: %zu", size,
                 kCommandWordBytes);
    return pw::Status::OutOfRange();
  }
  const uint32_t command = Word(message, 0);
  if (command >= kDataLinkCmdCount) {
    PW_LOG_ERROR("Unknown DataLink CMD. cmd: %ureceived size: %zu", static_cast<unsigned>(command),
                 size);
    return pw::Status::Unknown();
  }
  const char* name = DataLinkCmdToString(command);
  const size_t min_size = DataLinkCmdMinSize(command);
  if (size < min_size) {
    PW_LOG_ERROR("DataLink CMD size mismatch: %s, received size: %zu, message size: %zu", name,
                 size, min_size);
    return pw::Status::OutOfRange();
  }
  const auto cmd = static_cast<DataLinkCmd>(command);
  // Handled before the id is stored and the third word is read, since this command may be just two
  // words long. The last incoming packet id therefore stays as it was.
  if (cmd == DataLinkCmd::kTriggerDebugDump) {
    PW_LOG_INFO("DataLink CMD: %s{packet_id: %u}", name, static_cast<unsigned>(Word(message, 1)));
    port_.TriggerDebugInfoDump();
    return pw::OkStatus();
  }
  const uint32_t packet_id = Word(message, 1);
  // Taken before the payload length is checked, so a SendHci rejected below still updates the id.
  incoming_packet_id_.Set(packet_id);
  const uint32_t arg1 = Word(message, 2);
  // Three-word commands have no fourth word to read, so their second argument is 0.
  const uint32_t arg2 = min_size >= 16 ? Word(message, 3) : 0;
  const auto id = static_cast<unsigned>(packet_id);
  const auto a1 = static_cast<unsigned>(arg1);
  const auto a2 = static_cast<unsigned>(arg2);
  switch (cmd) {
    case DataLinkCmd::kPrepareTransport:
      PW_LOG_INFO("DataLink CMD: %s{packet_id: %u, enabled=%u}", name, id, a1);
      port_.EnableHwInterface(arg1 != 0, arg1 != 0 ? this : nullptr);
      return pw::OkStatus();
    case DataLinkCmd::kPowerControl:
      PW_LOG_INFO("DataLink CMD: %s{packet_id: %u, enable=%u, configYrePowerPinControl=%u}", name,
                  id, a1, a2);
      port_.SetPowerState(arg1 != 0, arg2 != 0);
      return pw::OkStatus();
    case DataLinkCmd::kBaudrateChange:
      PW_LOG_INFO("DataLink CMD: %s{packet_id: %u, speed=%u, num_stop_bits=%u}", name, id, a1, a2);
      // The stop bits are cut to their low byte, so 0x102 arrives as 2; the LPM idle time below is
      // cut the same way.
      port_.SetBaudRate(arg1, static_cast<uint8_t>(arg2));
      return pw::OkStatus();
    case DataLinkCmd::kLpmEnable:
      PW_LOG_INFO("DataLink CMD: %s{packet_id: %u, enable=%u, idle_time=%u}", name, id, a1, a2);
      port_.EnableLpm(arg1 != 0, static_cast<uint8_t>(arg2));
      return pw::OkStatus();
    case DataLinkCmd::kSendHci: {
      // Compared against what is left after the header, so a length near
      // 2^32 cannot wrap the sum.
      if (arg2 > size - kSendHciHeaderBytes) {
        PW_LOG_ERROR(
            "DataLink CMD size mismatch: %s, received size: %zu, message+payload size: %zu", name,
            size, kSendHciHeaderBytes + static_cast<size_t>(arg2));
        return pw::Status::OutOfRange();
      }
      const auto* payload = reinterpret_cast<const uint8_t*>(message.data()) + kSendHciHeaderBytes;
      if (!port_.SendHciMessage(payload, arg2, arg1 != 0)) {
        HexDump(message.subspan(kSendHciHeaderBytes, arg2));
        PW_LOG_ERROR("DataLink CMD: %s: Unable to send to Host Client", name);
        // A nonzero arg1 marks the payload as a command, whose sender expects a reply. The message
        // itself was well formed, so the refusal still ends in Ok and no quality error.
        if (arg1 != 0) AnswerRefusedCommand(payload, arg2);
      }
      return pw::OkStatus();
    }
    case DataLinkCmd::kSniffEnable:
      PW_LOG_INFO("DataLink CMD: %s{packet_id: %u, enable: %u}", name, id, a1);
      port_.SetSniffMode(arg1 != 0);
      return pw::OkStatus();
    case DataLinkCmd::kSnoopLogEnable:
      PW_LOG_INFO("DataLink CMD: %s{packet_id: %u, enable: %u}", name, id, a1);
      port_.SetSnoopLogEnabled(arg1 != 0);
      return pw::OkStatus();
    case DataLinkCmd::kAclPacket:
    case DataLinkCmd::kScoPacket:
    case DataLinkCmd::kEventPacket:
    case DataLinkCmd::kIsoPacket:
    case DataLinkCmd::kTriggerDebugDump:
      break;
  }
  // Packets travel only towards the application processor.
  PW_LOG_ERROR("DataLink CMD: %s is not accepted from the AP", name);
  return pw::Status::Unimplemented();
}

// Builds an HCI Command Status event: code 0x0F, 4 parameter bytes, the status, one allowed
// command packet and the opcode, low byte first. It goes out through SendPacketToAP(), so the work
// item calling this can block for the write timeout.
void DataLinkClient::AnswerRefusedCommand(const uint8_t* h4_packet, uint32_t length) {
  // Type, opcode (2), length, parameters.
  constexpr uint8_t kInvalidParameters = 0x12;
  constexpr uint8_t kCommandDisallowed = 0x0C;
  constexpr size_t kLargestCommand = 4 + 255;
  constexpr uint8_t kH4Command = 1;
  constexpr uint8_t kH4Event = 4;
  if (length < 3 || h4_packet[0] != kH4Command) {
    return;  // no opcode to answer
  }
  // The length test comes first because a 3-byte packet has no length byte to read. 01 03 0C 00 is
  // whole (4 == 4 + 0) and gets 0x0C; 01 03 0C 05 promises 9 bytes but has 4 and gets 0x12.
  const bool whole = length >= 4 && length == 4u + h4_packet[3] && length <= kLargestCommand;
  const uint8_t status = whole ? kCommandDisallowed : kInvalidParameters;
  const std::array<uint8_t, 6> command_status = {0x0F, 0x04,         status,
                                                 0x01, h4_packet[1], h4_packet[2]};
  PW_LOG_WARN("Refused host command 0x%02x%02x answered with status 0x%02x", h4_packet[2],
              h4_packet[1], status);
  const pw::Status sent = SendPacketToAP(kH4Event, pw::as_bytes(pw::span(command_status)));
  if (!sent.ok()) PW_LOG_ERROR("Answer to a refused host command not sent: %s", sent.str());
}

// The lock is held from the connection check to the end of the wait, so packet ids reach the link
// in rising order. A second sender can therefore wait for the first one's timeout as well as its
// own.
pw::Status DataLinkClient::SendPacketToAP(uint8_t type, pw::ConstByteSpan packet) {
  std::lock_guard lock(send_mutex_);
  // Compared again when no buffer is available, to tell a session that ended meanwhile from a
  // failed allocation. Only the log differs; both return Unavailable.
  const uint8_t generation = generation_.load();
  if (!connected_.load()) {
    PW_LOG_WARN("Trying to write when link is down");
    return pw::Status::Unavailable();
  }
  // The link lends its one buffer only when idle: a packet a sender gave up
  // waiting for must have left first.
  if (link_writing_.load() && !write_done_.try_acquire_for(write_timeout_)) {
    PW_LOG_ERROR("SendPacketToAP error: earlier write still in flight");
    return pw::Status::DeadlineExceeded();
  }
  (void)write_done_.try_acquire();  // a result nobody waited for
  // The link refuses (fatally) a buffer above what the peer takes.
  const size_t size = packet.size() + kHeaderBytes;
  const std::optional<uint32_t> peer_max = link_.connection_max_transmit_packet_size_bytes();
  // The packet size is tested alone before the sum is used. With no peer limit known, both this
  // check and the buffer request are skipped, and the caller gets Unavailable instead of
  // InvalidArgument.
  if (peer_max.has_value() &&
      (packet.size() > kMaxPacketBytes - kHeaderBytes || size > *peer_max)) {
    PW_LOG_ERROR("SendPacketToAP Error: packet too large: %zu", packet.size());
    return pw::Status::InvalidArgument();
  }
  std::optional<pw::multibuf::MultiBuf> buffer;
  if (peer_max.has_value()) buffer = link_.GetWriteBuffer(size);
  if (!buffer.has_value()) {
    if (connected_.load() && generation == generation_.load()) {
      PW_LOG_ERROR("Could not allocate write buffer, link disconnected");
    } else {
      PW_LOG_WARN("DataLink disconnected detected, dropping write");
    }
    return pw::Status::Unavailable();
  }
  if (type < 2 || type > 5) {
    HexDump(packet);
    PW_LOG_ERROR("SendPacketToAP Error: invalid type: %hhu, data_size: %zu", type, packet.size());
    return pw::Status::InvalidArgument();
  }
  std::optional<pw::ByteSpan> out = buffer->ContiguousSpan();
  if (!out.has_value() || out->size() != packet.size() + kHeaderBytes) {
    return pw::Status::Internal();
  }
  // Counted after the checks above, so packets they reject leave no gap in the ids. A packet that
  // link_.Write() refuses has used its id.
  outgoing_packet_id_.Increment();
  // The packet type shifted by 3 is the command: an event, type 4, goes out as 7, EventPacket.
  PutWord(*out, 0, static_cast<uint32_t>(type) + 3);
  PutWord(*out, 1, outgoing_packet_id_.value());
  PutWord(*out, 2, static_cast<uint32_t>(packet.size()));
  if (!packet.empty()) std::memcpy(out->data() + kHeaderBytes, packet.data(), packet.size());

  // Set before the write, because the result may arrive before Write() returns and
  // HandleWriteResult() ignores results while the flag is clear.
  link_writing_.store(true);

  const pw::Status written = link_.Write(std::move(*buffer));
  if (!written.ok()) {
    // Otherwise the next sender would wait for the result of a write that never started.
    link_writing_.store(false);
    PW_LOG_ERROR("link_.Write() error: %s", written.str());
    return written;
  }
  if (!write_done_.try_acquire_for(write_timeout_)) {
    // The link still holds the packet; the next sender waits for it first.
    PW_LOG_ERROR("SendPacketToAP error: %s", pw::Status::DeadlineExceeded().str());
    return pw::Status::DeadlineExceeded();
  }
  if (!write_status_.ok()) {
    PW_LOG_ERROR("SendPacketToAP error: %s", write_status_.str());
    return write_status_;
  }
  return pw::OkStatus();
}

void DataLinkClient::HandleWriteResult(pw::Status status) {
  // After a disconnect has already released the sender, the flag is clear and a late result is
  // dropped. A second release would count towards some later packet.
  if (!link_writing_.exchange(false)) return;
  write_status_ = status;
  write_done_.release();
}

}  // namespace vek::mf_services::bt_offload
