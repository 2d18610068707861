// Converts between raw HCI bytes and typed records, and works out packet sizes, handles and scan
// duty cycle from raw packets. Most converters copy a fixed-size record with Fill() and then check
// its event code or opcode, logging the reason when they return false. The advertising report
// converter instead parses variable-length data into heap memory, which freeAdvertisementEvent()
// releases. Event and ACL bytes come without the H4 type byte, whereas getCommandHeader(),
// getOneMScanDutyCycleRatio() and SizeOfH4Packet() expect it in front.
#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/hci_utils.h"

#include <cstdlib>
#include <cstring>

#include "chre/bt/bt_time.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {
namespace {

// Built byte by byte, so the field may lie at an odd address. The caller must have checked that
// two bytes are there.
uint16_t ReadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Fills `out` from the first sizeof(Record) bytes when there are that many.
template <typename Record>
bool Fill(const uint8_t* bytes, size_t length, Record* out) {
  // The record size is a minimum: extra bytes are ignored. On failure `out` is left as it was.
  if (bytes == nullptr || length < sizeof(Record)) return false;
  std::memcpy(out, bytes, sizeof(Record));
  return true;
}

// Event code, parameter length and subevent code.
constexpr size_t kAdvReportHeaderSize = 3;   // bytes before the report count
// Event type (2), address type (1), address (6), two PHYs, SID, TX power and RSSI (5), periodic
// interval (2), direct address type (1), direct address (6) and data length (1).
constexpr size_t kAdvReportFixedSize = 24;   // fixed part of one report
// After the 4-byte H4 command header, own address type and filter policy take bytes 4 and 5.
constexpr size_t kScanParamsPhysOffset = 6;  // scanning PHYs in the H4 command
constexpr size_t kScanParamsFirstPhyOffset = 7;

}  // namespace

// The record is filled before its event code is checked, so after a false result `out` may hold
// another event's bytes. The other Fill() based converters that check a code behave the same way.
bool convertHciCommandCompleteToChre(const uint8_t* bytes, size_t length,
                                     HciCommandCompleteEvent* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("HCI Command Complete event is unexpected length");
    return false;
  }
  if (out->eventCode != hci_event::kCommandComplete) {
    PW_LOG_ERROR("HCI Command Complete event unexpected type");
    return false;
  }
  return true;
}

// Needs a longer event than the plain Command Complete. The status is copied but not judged: a
// command that failed in the controller still converts with true.
bool convertHciCommandCompleteWithStatusToChre(const uint8_t* bytes, size_t length,
                                               HciCommandCompleteEventWithStatus* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("HCI Command Complete event with status is unexpected length");
    return false;
  }
  if (out->header.eventCode != hci_event::kCommandComplete) {
    PW_LOG_ERROR("HCI Command Complete event with status unexpected type");
    return false;
  }
  return true;
}

bool convertHciCommandStatusToChre(const uint8_t* bytes, size_t length,
                                   HciCommandStatusEvent* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("HCI Command Status event is unexpected length");
    return false;
  }
  if (out->eventCode != hci_event::kCommandStatus) {
    PW_LOG_ERROR("HCI Command Status event unexpected type");
    return false;
  }
  return true;
}

bool convertHciDisconnectionCompleteEventToChre(const uint8_t* bytes, size_t length,
                                                HciDisconnectionCompleteEvent* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("HCI Disconnection Complete event is unexpected length");
    return false;
  }
  if (out->eventCode != hci_event::kDisconnectionComplete) {
    PW_LOG_ERROR("HCI Disconnection Complete event unexpected type");
    return false;
  }
  return true;
}

bool convertHciLoopbackEventToChre(const uint8_t* bytes, size_t length,
                                   HciLoopbackCommandEvent* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("HCI Loopback Command event is unexpected length");
    return false;
  }
  if (out->eventCode != hci_event::kLoopbackCommand) {
    PW_LOG_ERROR("HCI Loopback Command event unexpected type");
    return false;
  }
  return true;
}

bool convertHciModeChangeEventToChre(const uint8_t* bytes, size_t length, HciModeChangeEvent* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("HCI Mode Change event is unexpected length: %u", static_cast<unsigned>(length));
    return false;
  }
  if (out->eventCode != hci_event::kModeChange) {
    PW_LOG_ERROR("HCI Mode Change event unexpected type");
    return false;
  }
  return true;
}

bool convertConnectionCompleteEventToChre(const uint8_t* bytes, size_t length,
                                          HciConnectionCompleteEvent* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("HCI Connection Complete event is unexpected length");
    return false;
  }
  if (out->eventCode != hci_event::kConnectionComplete) {
    PW_LOG_ERROR("HCI Connection Complete event unexpected type");
    return false;
  }
  return true;
}

bool convertHciSynchronousConnectionCompleteEventToChre(
    const uint8_t* bytes, size_t length, HciSynchronousConnectionCompleteEvent* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("HCI Synchronous Connection Complete event is unexpected length");
    return false;
  }
  if (out->eventCode != hci_event::kSynchronousConnectionComplete) {
    PW_LOG_ERROR("HCI Synchronous Connection Complete event unexpected type");
    return false;
  }
  return true;
}

// Command Complete carries the results of any command, so the opcode is compared too before the
// bytes are read as capabilities. An answer shorter than the record is refused.
bool convertHciVendorCapabilitiesToChre(const uint8_t* bytes, size_t length,
                                        HciVendorCapabilitiesEvent* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("LE Vendor Capabilities HCI Response is unexpected length");
    return false;
  }
  if (out->header.header.eventCode != hci_event::kCommandComplete) {
    PW_LOG_ERROR("Unexpected event type");
    return false;
  }
  if (out->header.header.opcode != hci_opcode::kLeVendorCapabilities) {
    PW_LOG_ERROR("Unexpected op code");
    return false;
  }
  return true;
}

// This record is a command and not an event, so it is recognised by its opcode.
bool convertHciWriteLinkPolicyCommandToChre(const uint8_t* bytes, size_t length,
                                            HciWriteLinkPolicyCommand* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("HCI Write Link Policy Command is unexpected length");
    return false;
  }
  if (out->opcode != hci_opcode::kWriteLinkPolicySettings) {
    PW_LOG_ERROR("HCI Write Link Policy Command  unexpected type");
    return false;
  }
  return true;
}

// Only the length is checked, so the caller has to know already that these bytes are a Read RSSI
// answer.
bool convertReadRssiCompleteToChre(const uint8_t* bytes, size_t length, ReadRssiComplete* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("Read RSSI event is an unexpected length");
    return false;
  }
  return true;
}

// True means a Command Complete event that is long enough. The opcode is not compared, so telling
// commands apart is up to the caller.
bool convertSniffSubratingCompleteEventToChre(const uint8_t* bytes, size_t length,
                                              SniffSubratingCompleteEvent* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("Sniff Subrating Command Complete Event with incorrect length");
    return false;
  }
  if (out->header.header.eventCode != hci_event::kCommandComplete) {
    PW_LOG_ERROR("Sniff Subrating Command Complete with unexpected event type");
    return false;
  }
  return true;
}

bool convertWriteLinkPolicyCompleteEventToChre(const uint8_t* bytes, size_t length,
                                               WriteLinkPolicyCompleteEvent* out) {
  if (!Fill(bytes, length, out)) {
    PW_LOG_ERROR("Write Link Policy Command complete event with status is unexpected length");
    return false;
  }
  if (out->header.header.eventCode != hci_event::kCommandComplete) {
    PW_LOG_ERROR("Write Link Policy Command complete with status unexpected type");
    return false;
  }
  return true;
}

// Once the array is allocated it belongs to `event`, even when false is returned later, so callers
// free the event in both cases. Earlier failures leave `event` untouched; it should therefore come
// in empty, and an array it already held would be lost.
bool convertLeExtendedAdvertisingReportEventToChre(const uint8_t* bytes, size_t length,
                                                   chreBleAdvertisementEvent* event) {
  static constexpr const char* kName = "convertLeExtendedAdvertisingReportEventToChre";
  // The extra byte is the report count, which is read next.
  if (bytes == nullptr || length < kAdvReportHeaderSize + 1) {
    PW_LOG_ERROR("%s: received short event %u, expected %u", kName, static_cast<unsigned>(length),
                 static_cast<unsigned>(kAdvReportHeaderSize));
    return false;
  }
  const uint8_t numReports = bytes[kAdvReportHeaderSize];
  if (numReports == 0) {
    PW_LOG_ERROR("%s: event has 0 reports", kName);
    return false;
  }
  // Zeroed memory gives reports that are not reached a null data pointer and length 0, so the
  // whole array can be freed or walked after an early return.
  auto* reports = static_cast<chreBleAdvertisingReport*>(
      std::calloc(numReports, sizeof(chreBleAdvertisingReport)));
  if (reports == nullptr) {
    PW_LOG_ERROR("%s: out of memory for %u reports", kName, static_cast<unsigned>(numReports));
    return false;
  }
  // Attached before decoding, so that the returns inside the loop leave the memory reachable for
  // freeAdvertisementEvent().
  event->reports = reports;
  event->numReports = numReports;

  size_t offset = kAdvReportHeaderSize + 1;
  for (size_t i = 0; i < numReports; ++i) {
    // `offset` stays at or below `length` throughout, so the subtraction cannot wrap. With length
    // 30 the first report sees 30 - 4 = 26 bytes, enough for its fixed part.
    if (length - offset < kAdvReportFixedSize) {
      PW_LOG_ERROR("%s: received short event %u, decoded %u bytes, report needs %u bytes", kName,
                   static_cast<unsigned>(length), static_cast<unsigned>(offset),
                   static_cast<unsigned>(kAdvReportFixedSize));
      return false;
    }
    const uint8_t* fixed = bytes + offset;
    const uint8_t dataLength = fixed[23];
    offset += kAdvReportFixedSize;
    // Checked again after the fixed part: in the 30-byte example 2 bytes are left, so a data
    // length of 3 is refused.
    if (length - offset < dataLength) {
      PW_LOG_ERROR("%s: received short event %u, decoded %u bytes, data needs %u bytes", kName,
                   static_cast<unsigned>(length), static_cast<unsigned>(offset),
                   static_cast<unsigned>(dataLength));
      return false;
    }
    chreBleAdvertisingReport& report = reports[i];
    // Events carry no time, so each report is stamped when it is decoded.
    report.timestamp = btTimeNs();
    // Only the low byte of the 16-bit event type is kept; the defined type and data status bits
    // all lie there.
    report.eventTypeAndDataStatus = fixed[0];
    report.addressType = fixed[2];
    // HCI sends addresses least significant byte first; the report holds them the other way round.
    reverseCopyBleAddress(fixed + 3, report.address);
    report.primaryPhy = fixed[9];
    report.secondaryPhy = fixed[10];
    report.advertisingSid = fixed[11];
    // TX power and RSSI are signed: 0xBA is -70.
    report.txPower = static_cast<int8_t>(fixed[12]);
    report.rssi = static_cast<int8_t>(fixed[13]);
    // The first received byte becomes the high byte.
    report.periodicAdvertisingInterval = static_cast<uint16_t>((fixed[14] << 8) | fixed[15]);
    report.directAddressType = fixed[16];
    reverseCopyBleAddress(fixed + 17, report.directAddress);
    report.dataLength = dataLength;
    report.reserved = 0;
    report.data = nullptr;
    if (dataLength != 0) {
      // The copy lets the report outlive the received buffer.
      auto* data = static_cast<uint8_t*>(std::malloc(dataLength));
      // Running out of memory here does not fail the event: the report stays, without its data.
      if (data == nullptr) {
        PW_LOG_ERROR("%s: out of memory for report data", kName);
        report.dataLength = 0;  // readers walk the data by its length
      } else {
        std::memcpy(data, bytes + offset, dataLength);
        report.data = data;
      }
    }
    // Uses the length from the packet and not report.dataLength, which may just have been set to
    // 0; the next report would otherwise be read from the wrong place.
    offset += dataLength;
  }
  // Left-over bytes make the result false although all the reports were decoded; they stay
  // attached to the event.
  if (offset != length) {
    PW_LOG_ERROR("%s: received long event %u, expected %u", kName, static_cast<unsigned>(length),
                 static_cast<unsigned>(offset));
    return false;
  }
  return true;
}

// Frees the data buffers first, because their pointers live in the array. Clearing the fields
// makes a second call do nothing. The event struct itself stays with the caller.
void freeAdvertisementEvent(chreBleAdvertisementEvent* event) {
  if (event->reports != nullptr) {
    for (size_t i = 0; i < event->numReports; ++i) {
      std::free(const_cast<uint8_t*>(event->reports[i].data));
    }
    std::free(const_cast<chreBleAdvertisingReport*>(event->reports));
  }
  event->reports = nullptr;
  event->numReports = 0;
}

// Returns `bytes` itself, not a copy. Only the 4 header bytes are vouched for: the parameter
// length in them is not compared with `length`.
const uint8_t* getCommandHeader(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < kH4CommandHeaderSize) {
    PW_LOG_ERROR("Buffer is too short to contain command header");
    return nullptr;
  }
  if (bytes[0] != static_cast<uint8_t>(H4PacketType::kCommand)) {
    PW_LOG_ERROR("Buffer not of type H4 command");
    return nullptr;
  }
  return bytes;
}

// `opcode` is written on success only.
bool getCommandOpCode(const uint8_t* bytes, size_t length, uint16_t* opcode) {
  const uint8_t* header = getCommandHeader(bytes, length);
  if (header == nullptr) return false;
  *opcode = ReadLe16(header + 1);
  return true;
}

// Takes the first byte as it is, so a packet still carrying its H4 type byte would yield the type
// instead.
bool getHciEventCode(const uint8_t* bytes, size_t length, uint8_t* eventCode) {
  if (bytes == nullptr || length == 0) {
    PW_LOG_ERROR("Buffer does not contain HCI event code");
    return false;
  }
  *eventCode = bytes[0];
  return true;
}

// `h4Length` is the whole packet, with type byte and header. It must be at least 4, or the
// parameter length wraps: 6 gives 2, 3 would give 255.
std::array<uint8_t, kH4CommandHeaderSize> createHciCommandHeader(HciOpCode opcode,
                                                                 uint8_t h4Length) {
  return {static_cast<uint8_t>(H4PacketType::kCommand), static_cast<uint8_t>(opcode & 0xFF),
          static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(h4Length - kH4CommandHeaderSize)};
}

HciCommandCompleteEventWithStatus createHciCommandComplete(uint16_t opcode) {
  HciCommandCompleteEventWithStatus event{};
  event.header.eventCode = hci_event::kCommandComplete;
  // One byte for the packet count, two for the opcode and one for the status; 0 reports success.
  event.header.parameterLength = 4;
  event.header.numHciCommandPackets = 1;
  event.header.opcode = opcode;
  event.status = 0;
  return event;
}

// The buffers must not overlap: reversing in place would overwrite the first bytes before they are
// read for the second half.
void reverseCopyBleAddress(const uint8_t* source, uint8_t* destination) {
  for (size_t i = 0; i < 6; ++i) destination[i] = source[5 - i];
}

// Returns the window as a percentage of the interval, rounded down: window 48 and interval 96 give
// 4800 / 96 = 50. Commands that are too short or do not scan on 1M give 0.
uint32_t getOneMScanDutyCycleRatio(const uint8_t* h4Command, size_t length) {
  // Scanning PHYs, then for the first PHY: scan type, interval, window.
  if (h4Command == nullptr || length < kScanParamsFirstPhyOffset + 5) return 0;
  // 1M is the lowest mask bit, so its entry comes first when present. Without it the first entry
  // describes another PHY and must not be used.
  if ((h4Command[kScanParamsPhysOffset] & 0x01) == 0) return 0;
  const uint16_t interval = ReadLe16(h4Command + kScanParamsFirstPhyOffset + 1);
  const uint16_t window = ReadLe16(h4Command + kScanParamsFirstPhyOffset + 3);
  // The interval comes straight from the packet and is the divisor below.
  if (interval == 0) return 0;
  return static_cast<uint32_t>(window) * 100 / interval;
}

// Halts on null or on fewer than the 4 ACL header bytes. The top four bits of the first field are
// flags, so 0x2041 gives handle 0x041.
uint16_t getConnectionHandleFromAcl(const uint8_t* bytes, size_t length) {
  const bool ok = bytes != nullptr && length >= 4;
  PW_CHECK(ok, "acl.Ok()");
  return ReadLe16(bytes) & 0x0FFF;
}

// Gives the total size, including the type byte. No buffer length is passed, so the caller must
// have the full header in memory: 5 bytes for ACL, 4 for a command, 3 for an event. Other types
// halt.
size_t SizeOfH4Packet(const uint8_t* h4) {
  switch (static_cast<H4PacketType>(h4[0])) {
    case H4PacketType::kCommand:
      return 4 + h4[3];
    case H4PacketType::kAcl:
      return 5 + ReadLe16(h4 + 3);
    case H4PacketType::kEvent:
      return 3 + h4[2];
    default:
      PW_LOG_ERROR("Assert: Packet has unsupported type %02d", static_cast<int>(h4[0]));
      PW_CHECK(false);
  }
  return 0;
}

// Sizes leave out the H4 type byte. A value outside the listed types falls through to the Unknown
// status.
pw::Result<size_t> BtHciUtils::getHciHeaderSize(H4PacketType type) {
  switch (type) {
    case H4PacketType::kCommand:
    case H4PacketType::kSco:
      return 3;
    case H4PacketType::kAcl:
    case H4PacketType::kIso:
    case H4PacketType::kVendor:
      return 4;
    case H4PacketType::kEvent:
      return 2;
  }
  return pw::Status::Unknown();
}

// `header` starts after the H4 type byte. An unknown type or a header that is too short returns an
// error before any length field is read.
pw::Result<size_t> BtHciUtils::getHciPayloadSize(H4PacketType type,
                                                 pw::span<const uint8_t> header) {
  PW_TRY_ASSIGN(const size_t headerSize, getHciHeaderSize(type));
  if (header.size() < headerSize) return pw::Status::OutOfRange();
  switch (type) {
    case H4PacketType::kCommand:
    case H4PacketType::kSco:
      return header[2];
    case H4PacketType::kEvent:
      return header[1];
    case H4PacketType::kAcl:
    case H4PacketType::kVendor:
      return ReadLe16(&header[2]);
    // ISO lengths use 14 bits; the two above are masked off, so 0xC010 gives 16.
    case H4PacketType::kIso:
      return ReadLe16(&header[2]) & 0x3FFF;
  }
  return pw::Status::Unknown();
}

}  // namespace chre
