/*
 * Plays the Bluetooth controller at the far end of the host's serial line. Receive() collects
 * bytes into packets, OnPacket() sorts them by type, and OnCommand() offers a command to five
 * groups of handlers until one takes it. Answers pass through CommandComplete() or
 * CommandStatus(), which can hold them back, and then Send(), which wakes the host first. Calls
 * such as Advertise() or L2capPeerSend() add traffic from remote devices. lock_ guards the state
 * and has to be recursive, since Receive() holds it while Wake() takes it again; output_ and
 * host_wake_ are called under it.
 */
#include "bt_controller/controller.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>

namespace bt_sim {
namespace {

// The first byte of a packet on the line. 1 to 5 are the standard HCI UART types; 0x70 marks
// Thread frames that share the line.
constexpr uint8_t kCommand = 1;
constexpr uint8_t kAcl = 2;
constexpr uint8_t kSco = 3;
constexpr uint8_t kEvent = 4;
constexpr uint8_t kIso = 5;
constexpr uint8_t kThread = 0x70;

// An opcode holds its group in the upper 6 bits and the command in the lower 10: 0x0C03 is group
// 3, command 3. From 0xFC00 up the group is 0x3F, the vendor's. On the line the low byte comes
// first.
constexpr uint16_t kSetEventMask = 0x0C01;
constexpr uint16_t kReset = 0x0C03;
constexpr uint16_t kWriteSimplePairingMode = 0x0C56;
constexpr uint16_t kSetEventMaskPage2 = 0x0C63;
constexpr uint16_t kWriteLeHostSupport = 0x0C6D;
constexpr uint16_t kWriteDefaultLinkPolicy = 0x080F;
constexpr uint16_t kReadLocalVersion = 0x1001;
constexpr uint16_t kReadLocalSupportedCommands = 0x1002;
constexpr uint16_t kReadLocalSupportedFeatures = 0x1003;
constexpr uint16_t kReadLocalExtendedFeatures = 0x1004;
constexpr uint16_t kReadBufferSize = 0x1005;
constexpr uint16_t kReadBdAddr = 0x1009;
constexpr uint16_t kLeSetEventMask = 0x2001;
constexpr uint16_t kLeReadLocalSupportedFeatures = 0x2003;
constexpr uint16_t kLeReadAcceptListSize = 0x200F;
constexpr uint16_t kLeReadSupportedStates = 0x201C;
constexpr uint16_t kLeReadSuggestedDefaultDataLength = 0x2023;
constexpr uint16_t kLeReadResolvingListSize = 0x202A;
constexpr uint16_t kLeReadMaximumDataLength = 0x202F;
constexpr uint16_t kLeReadMaxAdvertisingDataLength = 0x203A;
constexpr uint16_t kLeReadNumberOfAdvertisingSets = 0x203B;
constexpr uint16_t kReadLocalName = 0x0C14;
constexpr uint16_t kWriteLoopbackMode = 0x1802;
constexpr uint16_t kLeReadBufferSize = 0x2002;
constexpr uint16_t kLeReadBufferSizeV2 = 0x2060;
constexpr uint16_t kVendorBaud = 0xFC18;
constexpr uint16_t kReadRssi = 0x1405;
constexpr uint16_t kSniffMode = 0x0803;
constexpr uint16_t kExitSniffMode = 0x0804;
constexpr uint16_t kWriteLinkPolicy = 0x080D;
constexpr uint16_t kSniffSubrating = 0x0811;
constexpr uint8_t kConnectionCompleteEvent = 0x03;
constexpr uint8_t kCommandStatusEvent = 0x0F;
constexpr uint8_t kModeChangeEvent = 0x14;
constexpr uint8_t kNumberOfCompletedPacketsEvent = 0x13;
constexpr uint8_t kSynchronousConnectionCompleteEvent = 0x2C;
constexpr uint16_t kLeSetRandomAddress = 0x2005;
constexpr uint16_t kLeClearAcceptList = 0x2010;
constexpr uint16_t kLeAddToAcceptList = 0x2011;
constexpr uint16_t kLeRemoveFromAcceptList = 0x2012;
constexpr uint16_t kLeSetAddressResolution = 0x202D;
constexpr uint16_t kLeSetExtendedScanParameters = 0x2041;
constexpr uint16_t kLeSetExtendedScanEnable = 0x2042;
constexpr uint16_t kVendorCapabilities = 0xFD53;
constexpr uint16_t kVendorWriteBdAddress = 0xFC01;
constexpr uint16_t kVendorSleepMode = 0xFC27;
constexpr uint16_t kVendorDownloadMinidriver = 0xFC2E;
constexpr uint16_t kVendorWriteRam = 0xFC4C;
constexpr uint16_t kVendorLaunchRam = 0xFC4E;
constexpr uint16_t kVendorReadChipId = 0xFC79;
constexpr uint16_t kVendorDebugInfo = 0xFD5B;
constexpr uint16_t kVendorSarCap = 0xFF00;
constexpr uint16_t kVendorFinder = 0xFD62;
// Channel sounding: sub-opcode first; sub-opcode 1 reads the four
// capability bytes (inline PCT and the mode-0 channel map supported).
constexpr uint16_t kVendorChannelSounding = 0xFF0B;
// Channel-sounding calibration: 7 sub-opcode bytes, then the calibration.
constexpr uint16_t kVendorCsCalibration = 0xFD4F;
constexpr uint8_t kCsCapability[4] = {0x03, 0x00, 0x00, 0x00};
constexpr uint16_t kVendorSetDownloadConfig = 0xFE72;
constexpr uint8_t kDebugInfoSubEvent = 0x57;
constexpr uint16_t kApcf = 0xFD57;
// Digital-key vendor commands: time-sync registrations and ranging reports.
constexpr uint16_t kCccTimesync = 0xFD63;
constexpr uint8_t kCccTimesyncAdd = 1;
constexpr uint8_t kCccTimesyncRemove = 2;
// Parameter bytes of a ranging request, so the whole packet has 4 + 17 = 21 bytes.
constexpr uint8_t kCccRangingLength = 17;
constexpr uint8_t kCccPresence = 3;
constexpr uint8_t kCccConfidence = 4;
constexpr uint8_t kCccStop = 0;
constexpr uint8_t kCccStart = 1;
constexpr uint8_t kCccStopAll = 2;
constexpr uint8_t kCccPresenceReportEvent = 0xD1;
constexpr uint8_t kCccTimesyncEvent = 0xD0;
// Sub-event 1, address 6, address type 1, direction 1, time 8, event code 1, toggle count 1,
// offset 2 and counter 2 make 23. ReportLinkEvent() must append exactly these, or the host loses
// the packet boundary.
constexpr uint8_t kCccTimesyncEventLength = 23;

// Vendor content filter sub-commands and fields.
constexpr uint8_t kApcfEnable = 0x00;
constexpr uint8_t kApcfSetParameters = 0x01;
constexpr uint8_t kApcfBroadcasterAddress = 0x02;
constexpr uint8_t kApcfAdType = 0x09;
constexpr uint8_t kApcfReportEnable = 0xB0;
// Bits of a filter's feature mask: Passes() checks the address or the data pattern when its bit is
// set.
constexpr uint16_t kFeatureBroadcasterAddress = 0x0001;
constexpr uint16_t kFeatureAdType = 0x0100;
constexpr uint8_t kLeMeta = 0x3E;
constexpr uint8_t kLeExtendedAdvertisingReport = 0x0D;
constexpr uint8_t kVendorEvent = 0xFF;
constexpr uint8_t kVendorFilterReport = 0x68;
constexpr uint8_t kStatusUnknownConnection = 0x02;
constexpr uint8_t kStatusInvalidParameters = 0x12;

constexpr uint8_t kCommandCompleteEvent = 0x0E;
constexpr uint8_t kLoopbackCommandEvent = 0x19;
constexpr uint8_t kStatusUnknownCommand = 0x01;
constexpr uint8_t kStatusCommandDisallowed = 0x0C;

// An 8-byte mask with the given bits set (bit n is bit n % 8 of byte n / 8).
template <size_t N>
constexpr std::array<uint8_t, N> Mask(std::initializer_list<int> bits) {
  // Bit 19 lands in byte 2 as 0x08, bit 63 in byte 7 as 0x80. The masks built with this are
  // constexpr, so a bit number beyond the array stops the build.
  std::array<uint8_t, N> mask{};
  for (const int bit : bits) mask[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  return mask;
}

// The link manager's features (page 0): 3- and 5-slot packets, encryption,
// slot offset, timing accuracy, role switch, sniff; power control requests,
// channel quality driven rate, SCO and HV2/HV3, u-law, A-law, CVSD, paging
// parameter negotiation, power control, transparent SCO; EDR ACL 2 and 3
// Mb/s, enhanced and interlaced inquiry and page scan, inquiry results with
// RSSI, eSCO (EV3, EV4, EV5); AFH as peripheral, LE supported, 3- and
// 5-slot EDR ACL, sniff subrating, pause encryption, AFH as central, EDR eSCO
// 2 and 3 Mb/s, 3-slot EDR eSCO; extended inquiry response, simultaneous LE
// and BR/EDR, secure simple pairing, encapsulated PDU, erroneous data
// reporting, non-flushable packet boundary flag; supervision timeout
// changed event, inquiry transmit power level, enhanced power control,
// extended features.
constexpr auto kLmpFeatures =
    Mask<8>({0,  1,  2,  3,  4,  5,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
             19, 25, 26, 27, 28, 29, 30, 31, 32, 33, 35, 36, 38, 39, 40, 41, 42,
             43, 44, 45, 46, 47, 48, 49, 51, 52, 53, 54, 56, 57, 58, 63});
// Page 1, the host's features as Write Simple Pairing Mode and Write LE
// Host Support set them: bit 0 secure simple pairing, bit 1 LE.
constexpr uint8_t kHostSspFeature = 0x01;
constexpr uint8_t kHostLeFeature = 0x02;
// The link layer's features: encryption, connection parameters request,
// extended reject indication, peripheral-initiated features exchange, ping,
// data packet length extension, privacy, extended scanner filter policies,
// 2M PHY, coded PHY, extended advertising, channel selection algorithm #2,
// minimum number of used channels.
constexpr auto kLeFeatures = Mask<8>({0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 16});
// Every combination of LE states.
constexpr std::array<uint8_t, 8> kLeStates = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00};
// The list sizes are just reported: the accept list commands are acknowledged without storing an
// entry.
constexpr uint8_t kAcceptListSize = 16;
constexpr uint8_t kResolvingListSize = 16;
constexpr uint8_t kAdvertisingSets = 8;
// What the host is told; Advertise() itself takes at most 229 bytes, as much as fits into a single
// event.
constexpr uint16_t kMaxAdvertisingData = 1650;
// An address until the host writes one (0xFC01).
constexpr uint8_t kFactoryAddress[6] = {0x01, 0x00, 0x00, 0x5A, 0x56, 0x00};

// Where a command's bit is in the supported-commands table (octet, bit).
struct CommandBit {
  uint16_t opcode;
  uint8_t octet;
  uint8_t bit;
};
// A host that reads the table first takes a command without a row as unsupported, so a new
// standard command needs its row here. Vendor commands have no bit in the table.
constexpr CommandBit kCommandBits[] = {
    {kSniffMode, 4, 2},
    {kExitSniffMode, 4, 3},
    {kWriteLinkPolicy, 5, 2},
    {kWriteDefaultLinkPolicy, 5, 4},
    {kSetEventMask, 5, 6},
    {kReset, 5, 7},
    {kReadLocalName, 7, 1},
    {kReadLocalVersion, 14, 3},
    {kReadLocalSupportedFeatures, 14, 5},
    {kReadLocalExtendedFeatures, 14, 6},
    {kReadBufferSize, 14, 7},
    {kReadBdAddr, 15, 1},
    {kReadRssi, 15, 5},
    {kWriteLoopbackMode, 16, 1},
    {kSniffSubrating, 17, 4},
    {kWriteSimplePairingMode, 17, 6},
    {kSetEventMaskPage2, 22, 2},
    {kWriteLeHostSupport, 24, 6},
    {kLeSetEventMask, 25, 0},
    {kLeReadBufferSize, 25, 1},
    {kLeReadLocalSupportedFeatures, 25, 2},
    {kLeSetRandomAddress, 25, 4},
    {kLeReadAcceptListSize, 26, 6},
    {kLeClearAcceptList, 26, 7},
    {kLeAddToAcceptList, 27, 0},
    {kLeRemoveFromAcceptList, 27, 1},
    {kLeReadSupportedStates, 28, 3},
    {kLeReadSuggestedDefaultDataLength, 33, 7},
    {kLeReadResolvingListSize, 34, 6},
    {kLeSetAddressResolution, 35, 1},
    {kLeReadMaximumDataLength, 35, 3},
    {kLeReadMaxAdvertisingDataLength, 36, 6},
    {kLeReadNumberOfAdvertisingSets, 36, 7},
    {kLeSetExtendedScanParameters, 37, 5},
    {kLeSetExtendedScanEnable, 37, 6},
    {kLeReadBufferSizeV2, 41, 5},
};

std::array<uint8_t, 64> SupportedCommands() {
  std::array<uint8_t, 64> table{};
  for (const CommandBit& command : kCommandBits) {
    // Rows sharing an octet add up: octet 5 gets bits 2, 4, 6 and 7, which is 0xD4.
    table[command.octet] |= static_cast<uint8_t>(1u << command.bit);
  }
  return table;
}

// Appends each value low byte first: 1650, which is 0x0672, becomes 72 06.
void Append(Bytes& bytes, std::initializer_list<uint16_t> values) {
  for (const uint16_t value : values) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
  }
}

// Header length after the type byte, and where its payload length is.
bool HeaderOf(uint8_t type, size_t* header) {
  // An unknown type has no known length, so the packet can't be skipped as a whole; the caller
  // drops the byte and tries the next one as a type.
  switch (type) {
    case kCommand:
    case kSco:
      *header = 3;
      return true;
    case kAcl:
    case kIso:
    case kThread:  // two reserved bytes, then the length
      *header = 4;
      return true;
    case kEvent:
      *header = 2;
      return true;
    default:
      return false;
  }
}

// Reads the length bytes unchecked, so the caller must have the whole header. The indexes count
// the type byte at 0.
size_t PayloadOf(uint8_t type, const Bytes& packet) {
  switch (type) {
    case kCommand:
    case kSco:
      return packet[3];
    case kEvent:
      return packet[2];
    case kAcl:
      return packet[3] | (packet[4] << 8);
    case kIso:
      // The ISO length has 14 bits; the two above it are reserved and must not count.
      return (packet[3] | (packet[4] << 8)) & 0x3FFF;
    case kThread:
      return packet[3] | (packet[4] << 8);
    default:
      return 0;
  }
}

}  // namespace

Controller::Controller(Output output, HostWake host_wake)
    : output_(std::move(output)), host_wake_(std::move(host_wake)) {}

void Controller::SetPowered(bool on) {
  std::lock_guard lock(lock_);
  // Setting the same state again must not wipe a running session.
  if (on == powered_) return;
  powered_ = on;
  // Power on and power off both drop half-received, held and sleeping traffic and restore the
  // defaults. The logs, connections, L2CAP peers, written address, filters and scan state are
  // kept.
  partial_.clear();
  held_.clear();
  asleep_output_.clear();
  loopback_ = false;
  baud_ = kDefaultBaud;
  asleep_ = false;
  presence_peers_.clear();
  confidence_handles_.clear();
  timesync_peers_.clear();
  event_mask_ = kDefaultEventMask;
  le_event_mask_ = kDefaultLeEventMask;
  host_features_ = 0;
  // The host wake line takes the level of the power, so switching off a sleeping controller sets
  // it low once more.
  if (host_wake_) host_wake_(on);
}

void Controller::Receive(const uint8_t* bytes, size_t size) {
  std::lock_guard lock(lock_);
  if (!powered_) return;
  if (asleep_) Wake();
  for (size_t i = 0; i < size; ++i) {
    partial_.push_back(bytes[i]);
    size_t header = 0;
    if (!HeaderOf(partial_[0], &header)) {
      partial_.clear();  // not a packet start: dropped like line noise
      continue;
    }
    // PayloadOf() needs the complete header.
    if (partial_.size() < 1 + header) continue;
    // Bytes are added one at a time, so the size can't jump past the total, even if one call
    // brings several packets or a packet is spread over several calls. Reset, 01 03 0C 00, is
    // complete at 1 + 3 + 0 = 4 bytes.
    if (partial_.size() == 1 + header + PayloadOf(partial_[0], partial_)) {
      Bytes packet = std::move(partial_);
      // A moved-from vector has no promised content, so it is emptied before the next packet
      // starts in it.
      partial_.clear();
      OnPacket(packet[0], packet);
    }
  }
}

// A packet that fits no branch, such as SCO outside loopback or an event sent by the host, is
// dropped without an answer.
void Controller::OnPacket(uint8_t type, const Bytes& packet) {
  if (type == kCommand) {
    OnCommand(packet);
  } else if (type == kThread) {
    // The Thread radio echoes each frame back to the host.
    thread_log_.push_back(packet);
    Send(packet);
  } else if (loopback_ && (type == kAcl || type == kSco || type == kIso)) {
    // In loopback the data goes back as it came; it is neither logged nor reported as completed.
    Send(packet);
  } else if (type == kAcl && packet.size() >= 5) {
    acl_log_.push_back(packet);
    // Gives the host its ACL buffer back: one handle, one packet done. The mask strips the flags
    // above the 12-bit handle, so header bytes 40 20 report handle 0x0040. Without this event a
    // host would stop sending once kAclPackets packets were out.
    Send({kEvent, kNumberOfCompletedPacketsEvent, 5, 1, packet[1],
          static_cast<uint8_t>(packet[2] & 0x0F), 1, 0});
    OnAclForPeers(packet);
  }
}

// Link policy and the links' own values: sniff mode, link policy, RSSI.
bool Controller::OnLinkCommand(uint16_t opcode, const Bytes& packet) {
  switch (opcode) {
    case kSniffMode:
    case kExitSniffMode: {
      // Type, opcode and length take 4 bytes, the handle 2.
      if (packet.size() < 6) {
        CommandStatus(opcode, kStatusInvalidParameters);
        return true;
      }
      // The status goes first and the mode change event follows with the outcome, the order HCI
      // uses for commands that take time. The handle isn't looked up in connections_.
      CommandStatus(opcode, 0x00);
      const uint8_t mode = opcode == kSniffMode ? 0x02 : 0x00;
      // Reports the maximum interval the host asked for, in slots of 0.625 ms: bytes 20 03 are
      // 0x0320, 800 slots or 500 ms. Leaving sniff mode, or a command without the field, reports
      // 0.
      const uint16_t interval = opcode == kSniffMode && packet.size() >= 8
                                    ? static_cast<uint16_t>(packet[6] | (packet[7] << 8))
                                    : 0;
      Send({kEvent, kModeChangeEvent, 6, 0x00, packet[4], packet[5], mode,
            static_cast<uint8_t>(interval & 0xFF), static_cast<uint8_t>(interval >> 8)});
      return true;
    }
    case kSniffSubrating:
    case kWriteLinkPolicy:
      if (packet.size() < 6) {
        CommandComplete(opcode, {kStatusInvalidParameters, 0, 0});
        return true;
      }
      // Accepted without being stored; the answer returns the handle it was for.
      CommandComplete(opcode, {0x00, packet[4], packet[5]});
      return true;
    case kReadRssi: {
      // 0xFFFF stands in for a missing handle. It lies above the 12-bit range of real handles, so
      // the search below finds nothing and the refusal echoes FF FF.
      const uint16_t handle = packet.size() >= 6 ? (packet[4] | (packet[5] << 8)) : 0xFFFF;
      for (const auto& [known, rssi] : connections_) {
        if (known == handle) {
          CommandComplete(opcode, {0x00, packet[4], packet[5], static_cast<uint8_t>(rssi)});
          return true;
        }
      }
      CommandComplete(opcode, {kStatusUnknownConnection, static_cast<uint8_t>(handle & 0xFF),
                               static_cast<uint8_t>(handle >> 8), 127});
      return true;
    }

    default:
      return false;
  }
}

// What the host sets: reset, event masks, host features, loopback.
bool Controller::OnHostSettingCommand(uint16_t opcode, const Bytes& packet) {
  switch (opcode) {
    case kReset:
      // Reset clears loopback and the two masks. The baud rate stays, so the host can go on at the
      // speed it has set.
      loopback_ = false;
      event_mask_ = kDefaultEventMask;
      le_event_mask_ = kDefaultLeEventMask;
      CommandComplete(opcode, {0x00});
      return true;
    case kSetEventMask:
    case kLeSetEventMask:
    case kSetEventMaskPage2: {
      // Receive() cut the packet by this length byte, so a value of 8 also proves that bytes 4 to
      // 11 exist.
      if (packet[3] != 8) {
        CommandComplete(opcode, {kStatusInvalidParameters});
        return true;
      }
      uint64_t mask = 0;
      // Low byte first: mask bit 61 is bit 5 of the last byte, 0x20 there.
      for (int i = 0; i < 8; ++i) mask |= static_cast<uint64_t>(packet[4 + i]) << (8 * i);
      // The page 2 mask is checked and acknowledged but not kept.
      if (opcode == kSetEventMask) event_mask_ = mask;
      if (opcode == kLeSetEventMask) le_event_mask_ = mask;
      CommandComplete(opcode, {0x00});
      return true;
    }
    case kWriteSimplePairingMode:
    case kWriteLeHostSupport:
    case kWriteDefaultLinkPolicy: {
      const uint8_t wanted = opcode == kWriteSimplePairingMode ? 1 : 2;
      // The length is tested first so that packet[4] exists. The two feature switches accept 0 or
      // 1; the link policy is a bit field and isn't limited.
      if (packet[3] != wanted || (opcode != kWriteDefaultLinkPolicy && packet[4] > 1)) {
        CommandComplete(opcode, {kStatusInvalidParameters});
        return true;
      }
      const uint8_t bit = opcode == kWriteSimplePairingMode ? kHostSspFeature : kHostLeFeature;
      if (opcode != kWriteDefaultLinkPolicy) {
        // Read back as page 1 of the extended features: both switches on give 0x03, and turning
        // pairing off again leaves 0x02.
        host_features_ = packet[4] != 0 ? (host_features_ | bit) : (host_features_ & ~bit);
      }
      CommandComplete(opcode, {0x00});
      return true;
    }
    case kWriteLoopbackMode:
      // Mode 1 turns loopback on; another value, or none, turns it off and is also answered with
      // success.
      loopback_ = packet.size() > 4 && packet[4] == 0x01;
      CommandComplete(opcode, {0x00});
      return true;
    default:
      return false;
  }
}

// What the controller tells of itself: commands, features, address, sizes, version, name.
bool Controller::OnInformationCommand(uint16_t opcode, const Bytes& packet) {
  switch (opcode) {
    case kReadLocalSupportedCommands: {
      Bytes answer{0x00};
      const std::array<uint8_t, 64> table = SupportedCommands();
      answer.insert(answer.end(), table.begin(), table.end());
      CommandComplete(opcode, answer);
      return true;
    }
    case kReadLocalSupportedFeatures:
    case kLeReadLocalSupportedFeatures:
    case kLeReadSupportedStates: {
      const std::array<uint8_t, 8>& mask = opcode == kReadLocalSupportedFeatures     ? kLmpFeatures
                                           : opcode == kLeReadLocalSupportedFeatures ? kLeFeatures
                                                                                     : kLeStates;
      Bytes answer{0x00};
      answer.insert(answer.end(), mask.begin(), mask.end());
      CommandComplete(opcode, answer);
      return true;
    }
    case kReadLocalExtendedFeatures: {
      // Status, page, highest page (1), the page's 8 bytes.
      const uint8_t page = packet[3] == 1 ? packet[4] : 0xFF;
      // A wrong parameter length has become page 0xFF and fails here too. The refusal has the same
      // 11 bytes as a good answer, so a host can parse both alike.
      if (page > 1) {
        CommandComplete(opcode, {kStatusInvalidParameters, page, 1, 0, 0, 0, 0, 0, 0, 0, 0});
        return true;
      }
      Bytes answer{0x00, page, 1};
      if (page == 0) {
        answer.insert(answer.end(), kLmpFeatures.begin(), kLmpFeatures.end());
      } else {
        answer.push_back(host_features_);
        // Pads the single feature byte to the page's 8; the 3 are status, page and highest page.
        answer.resize(3 + 8, 0);
      }
      CommandComplete(opcode, answer);
      return true;
    }
    case kReadBdAddr: {
      Bytes answer{0x00};
      // Once the host has written an address, its bytes come back in the order they were written,
      // after a power change too.
      if (bd_address_.size() == 6) {
        answer.insert(answer.end(), bd_address_.begin(), bd_address_.end());
      } else {
        answer.insert(answer.end(), std::begin(kFactoryAddress), std::end(kFactoryAddress));
      }
      CommandComplete(opcode, answer);
      return true;
    }
    case kLeReadAcceptListSize:
      CommandComplete(opcode, {0x00, kAcceptListSize});
      return true;
    case kLeReadResolvingListSize:
      CommandComplete(opcode, {0x00, kResolvingListSize});
      return true;
    case kLeReadNumberOfAdvertisingSets:
      CommandComplete(opcode, {0x00, kAdvertisingSets});
      return true;
    case kLeReadMaxAdvertisingDataLength: {
      Bytes answer{0x00};
      Append(answer, {kMaxAdvertisingData});
      CommandComplete(opcode, answer);
      return true;
    }
    case kLeReadSuggestedDefaultDataLength: {
      // Octets and time of the data channel PDUs of a new connection.
      Bytes answer{0x00};
      // The values an LE connection starts with: 27 octets and 14 more for preamble, access
      // address, header, integrity check and checksum are 41 bytes, which take 328 microseconds at
      // 1 Mb/s.
      Append(answer, {27, 328});
      CommandComplete(opcode, answer);
      return true;
    }
    case kLeReadMaximumDataLength: {
      // Transmit and receive octets and times the controller supports.
      Bytes answer{0x00};
      // 17040 microseconds is the time 251 octets take on the coded PHY at 125 kb/s, the slowest
      // rate.
      Append(answer, {251, 17040, 251, 17040});
      CommandComplete(opcode, answer);
      return true;
    }
    case kReadLocalVersion:
      // Status, HCI version, revision, LMP version, manufacturer, subversion.
      CommandComplete(opcode, {0x00, 0x0C, 0x01, 0x00, 0x0C, 0x0A, 0x00, 0x34, 0x12});
      return true;
    case kReadLocalName: {
      // Status, then the 248-byte name, zero-filled: the firmware's version.
      Bytes answer{0x00};
      for (const char c : std::string_view(Controller::kLocalName))
        answer.push_back(static_cast<uint8_t>(c));
      // Also cuts a longer name, so the answer keeps its fixed 249 bytes.
      answer.resize(1 + 248, 0);
      CommandComplete(opcode, answer);
      return true;
    }
    case kReadBufferSize:
      // The 64 is the SCO packet length, and the last two bytes say there are 0 SCO buffers. The
      // ACL count is the credit a host starts with; OnPacket() pays it back packet by packet.
      CommandComplete(opcode, {0x00, kAclPacketLength & 0xFF, kAclPacketLength >> 8, 64,
                               kAclPackets & 0xFF, kAclPackets >> 8, 0, 0});
      return true;
    case kLeReadBufferSize:
      CommandComplete(opcode,
                      {0x00, kLeAclPacketLength & 0xFF, kLeAclPacketLength >> 8, kLeAclPackets});
      return true;
    case kLeReadBufferSizeV2:
      // Version 2 adds the ISO packet length and count, here 0: no ISO buffers.
      CommandComplete(opcode, {0x00, kLeAclPacketLength & 0xFF, kLeAclPacketLength >> 8,
                               kLeAclPackets, 0, 0, 0});
      return true;
    default:
      return false;
  }
}

// The vendor's commands: chip id, firmware download, address, debug dump, channel sounding, sleep,
// baud rate, capabilities, filters, the digital key.
bool Controller::OnVendorCommand(uint16_t opcode, const Bytes& packet) {
  switch (opcode) {
    case kVendorReadChipId:
      CommandComplete(opcode, {0x00, static_cast<uint8_t>(chip_id_ & 0xFF),
                               static_cast<uint8_t>(chip_id_ >> 8)});
      return true;
    case kVendorSetDownloadConfig:
      CommandComplete(opcode, {0x00});
      return true;
    case kVendorDownloadMinidriver:
      // A firmware download runs in order: mini-driver, RAM writes, launch. minidriver_ is true
      // from the first step to the last, and starting over sets the byte count back to 0.
      minidriver_ = true;
      patch_bytes_ = 0;
      CommandComplete(opcode, {0x00});
      return true;
    case kVendorWriteRam:
      // Address (4) and data; only after the mini-driver.
      if (!minidriver_ || packet.size() < 8) {
        CommandComplete(opcode,
                        {minidriver_ ? kStatusInvalidParameters : kStatusCommandDisallowed});
        return true;
      }
      // The data is counted, not stored. The 8 are header and address, so a full packet of 259
      // bytes adds 251.
      patch_bytes_ += packet.size() - 8;
      CommandComplete(opcode, {0x00});
      return true;
    case kVendorLaunchRam:
      if (!minidriver_) {
        CommandComplete(opcode, {kStatusCommandDisallowed});
        return true;
      }
      // The launch closes the download: further writes are disallowed until the mini-driver is
      // started again.
      minidriver_ = false;
      ++firmware_launches_;
      CommandComplete(opcode, {0x00});
      return true;
    case kVendorWriteBdAddress:
      if (packet.size() < 10) {
        CommandComplete(opcode, {kStatusInvalidParameters});
        return true;
      }
      // Kept in wire order, low byte first, so that reading the address returns it without
      // conversion.
      bd_address_.assign(packet.begin() + 4, packet.begin() + 10);
      CommandComplete(opcode, {0x00});
      return true;
    case kVendorDebugInfo: {
      // No command answer: the dump, in two fragments (index, last flag,
      // then the commands seen so far and the baud rate, little-endian).
      const uint32_t count = static_cast<uint32_t>(commands_);
      for (uint8_t fragment = 0; fragment < 2; ++fragment) {
        // The length 11 is sub-event, index, last flag and two 4-byte values. This goes straight
        // to Send(), so HoldResponses() doesn't delay it. The count includes this very command, as
        // OnCommand() counts before it dispatches.
        Send({kEvent, 0xFF, 11, kDebugInfoSubEvent, fragment, static_cast<uint8_t>(fragment == 1),
              static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
              static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24),
              static_cast<uint8_t>(baud_), static_cast<uint8_t>(baud_ >> 8),
              static_cast<uint8_t>(baud_ >> 16), static_cast<uint8_t>(baud_ >> 24)});
      }
      return true;
    }
    case kVendorFinder:
      CommandComplete(opcode, {0x00});
      return true;
    case kVendorChannelSounding: {
      // A missing sub-opcode becomes 0, which is refused; those other than 0 and 1 succeed without
      // data.
      const uint8_t sub_opcode = packet.size() > 4 ? packet[4] : 0;
      if (sub_opcode == 0x01) {
        CommandComplete(opcode, {0x00, sub_opcode, kCsCapability[0], kCsCapability[1],
                                 kCsCapability[2], kCsCapability[3]});
      } else {
        CommandComplete(opcode,
                        {sub_opcode == 0 ? kStatusInvalidParameters : uint8_t{0x00}, sub_opcode});
      }
      return true;
    }
    case kVendorCsCalibration:
      // More than 11 bytes means at least one byte of calibration after the sub-opcode bytes.
      CommandComplete(opcode, {packet.size() > 4 + 7 ? uint8_t{0x00} : kStatusInvalidParameters});
      return true;
    case kVendorSleepMode:
      sleep_mode_ = packet.size() > 4 ? packet[4] : 0;
      CommandComplete(opcode, {0x00});
      return true;
    case kVendorBaud:
      // The rate is in bytes 6 to 9, low byte first: 00 C2 01 00 is 115200. A shorter packet
      // leaves the rate as it is and still succeeds.
      if (packet.size() >= 10) {
        pending_baud_ = packet[6] | (packet[7] << 8) | (packet[8] << 16) |
                        (static_cast<uint32_t>(packet[9]) << 24);
      }
      CommandComplete(opcode, {0x00});
      // The rate changes after the answer has been handed on, since the host expects that answer
      // at the old speed. The exchange also empties pending_baud_, so a later short command
      // doesn't apply it again.
      if (pending_baud_ != 0) baud_ = std::exchange(pending_baud_, 0);
      return true;
    case kVendorCapabilities:
      // Status, advertising instances, RPA offload, storage (2), IRK list,
      // filtering support, filters, energy info, version (2), then zeros.
      CommandComplete(opcode, {0x00, 0x05, 0x01, 0x00, 0x04, 0x20, 0x01, kMaxFilters, 0x01, 0x00,
                               0x01, 0x00, 0x00, 0x00, 0x00});
      return true;
    case kApcf:
      OnApcf(opcode, packet);
      return true;
    case kCccTimesync:
      OnCccTimesync(opcode, packet);
      return true;
    case kVendorSarCap:  // the digital key's ranging requests share its opcode
      // A first parameter of 3 or 4 makes this a ranging request; another value, or none, is
      // simply acknowledged.
      if (packet.size() > 4 && (packet[4] == kCccPresence || packet[4] == kCccConfidence)) {
        OnCccRanging(opcode, packet);
      } else {
        CommandComplete(opcode, {0x00});
      }
      return true;
    default:
      return false;
  }
}

// Addresses, the accept list and scanning.
bool Controller::OnLeScanCommand(uint16_t opcode, const Bytes& packet) {
  switch (opcode) {
    case kLeSetRandomAddress:
    case kLeClearAcceptList:
    case kLeAddToAcceptList:
    case kLeRemoveFromAcceptList:
    case kLeSetAddressResolution:
      CommandComplete(opcode, {0x00});
      return true;
    case kLeSetExtendedScanParameters:
      // Kept whole, header included; Advertise() doesn't consult it.
      scan_parameters_ = packet;
      CommandComplete(opcode, {0x00});
      return true;
    case kLeSetExtendedScanEnable:
      // Four header bytes and the command's six parameters.
      if (packet.size() < 10) {
        CommandComplete(opcode, {kStatusInvalidParameters});
        return true;
      }
      scanning_ = packet[4] != 0;
      CommandComplete(opcode, {0x00});
      return true;
    default:
      return false;
  }
}

void Controller::OnCommand(const Bytes& packet) {
  // A held answer means that the host has no command credit left, so a further command breaks flow
  // control. It is counted as a violation and dropped before it reaches the log.
  if (!held_.empty()) {
    ++credit_violations_;
    return;
  }
  ++commands_;
  command_log_.push_back(packet);
  const uint16_t opcode = static_cast<uint16_t>(packet[1] | (packet[2] << 8));
  opcodes_.push_back(opcode);
  // Counted and logged above but left without an answer, as if the controller hung on this opcode.
  if (std::find(silenced_.begin(), silenced_.end(), opcode) != silenced_.end()) return;
  // Answered even in loopback, so that the host can identify the controller, learn its buffer
  // sizes, change the speed and leave loopback again.
  const bool basic = opcode == kReset || opcode == kReadLocalVersion || opcode == kReadBufferSize ||
                     opcode == kLeReadBufferSize || opcode == kLeReadBufferSizeV2 ||
                     opcode == kVendorBaud || opcode == kWriteLoopbackMode;
  if (loopback_ && !basic) {
    // The command comes back without its type byte: one of 12 bytes gives an event length of 11.
    Bytes event{kEvent, kLoopbackCommandEvent, static_cast<uint8_t>(packet.size() - 1)};
    event.insert(event.end(), packet.begin() + 1, packet.end());
    Send(std::move(event));
    return;
  }
  // Evaluation stops at the first group that returns true, so an opcode added to two groups would
  // be served by the earlier one. A group that returns true has to have sent the answer itself.
  if (OnLinkCommand(opcode, packet) || OnHostSettingCommand(opcode, packet) ||
      OnInformationCommand(opcode, packet) || OnVendorCommand(opcode, packet) ||
      OnLeScanCommand(opcode, packet)) {
    return;
  }
  if (loopback_) {
    Bytes event{kEvent, kLoopbackCommandEvent, static_cast<uint8_t>(packet.size() - 1)};
    event.insert(event.end(), packet.begin() + 1, packet.end());
    Send(std::move(event));
  } else {
    // An unknown opcode needs an answer too, or the host would wait for its command credit.
    CommandComplete(opcode, {kStatusUnknownCommand});
  }
}

void Controller::CommandComplete(uint16_t opcode, const Bytes& parameters) {
  // The length is 3, for the credit byte and the opcode, plus the return parameters. The credit
  // byte 1 lets the host send one more command. A successful Reset reads 04 0E 04 01 03 0C 00.
  Bytes event{kEvent,
              kCommandCompleteEvent,
              static_cast<uint8_t>(3 + parameters.size()),
              0x01,
              static_cast<uint8_t>(opcode & 0xFF),
              static_cast<uint8_t>(opcode >> 8)};
  event.insert(event.end(), parameters.begin(), parameters.end());
  if (hold_) {
    held_.push_back(std::move(event));
  } else {
    Send(std::move(event));
  }
}

void Controller::HoldResponses(bool hold) {
  std::lock_guard lock(lock_);
  // Turning the hold off sends nothing that is already held; ReleaseResponses() does that.
  hold_ = hold;
}

void Controller::ReleaseResponses() {
  std::lock_guard lock(lock_);
  // Taken out before sending: output_ may make the host send its next command at once, and
  // OnCommand() would count that as a violation while held_ still had entries. Answers held anew
  // during the loop stay for the next release.
  std::deque<Bytes> held = std::move(held_);
  held_.clear();
  for (Bytes& event : held) Send(std::move(event));
}

void Controller::Sleep() {
  std::lock_guard lock(lock_);
  // Ignored when off or already asleep, so the host wake line drops once per sleep.
  if (!powered_ || asleep_) return;
  asleep_ = true;
  if (host_wake_) host_wake_(false);
}

void Controller::Wake() {
  std::lock_guard lock(lock_);
  if (!powered_ || !asleep_) return;
  asleep_ = false;
  // The line goes up before the waiting output is flushed, so the host is awake for the first
  // byte.
  if (host_wake_) host_wake_(true);
  Flush();
}

void Controller::SetDeviceWake(bool active) {
  std::lock_guard lock(lock_);
  // An inactive line doesn't put the controller to sleep; that takes Sleep().
  if (active) Wake();
}

void Controller::OnApcf(uint16_t opcode, const Bytes& packet) {
  // Type, opcode, length, sub-command, then its fields.
  if (packet.size() < 5) {
    CommandComplete(opcode, {kStatusInvalidParameters});
    return;
  }
  const uint8_t sub = packet[4];
  // Gives null for a missing index byte as well as for an index beyond filters_, so one test of
  // the pointer covers both.
  auto filter_at = [&](size_t at) -> ApcfFilter* {
    return at < packet.size() && packet[at] < std::size(filters_) ? &filters_[packet[at]] : nullptr;
  };
  bool ok = true;
  switch (sub) {
    case kApcfEnable:
      ok = packet.size() >= 6;
      if (ok) apcf_enabled_ = packet[5] != 0;
      break;
    case kApcfSetParameters: {
      ApcfFilter* filter = filter_at(6);
      ok = filter != nullptr && packet.size() >= 13;
      if (!ok) break;
      // Action 0 adds the filter. Another value wipes it together with its address and pattern, so
      // they don't carry over to the next filter at this index.
      if (packet[5] == 0) {
        filter->in_use = true;
        filter->features = static_cast<uint16_t>(packet[7] | (packet[8] << 8));
        // Signed dBm: the byte 0xB0 is -80.
        filter->rssi_threshold = static_cast<int8_t>(packet[12]);
      } else {
        *filter = ApcfFilter{};
      }
      break;
    }
    case kApcfAdType: {
      ApcfFilter* filter = filter_at(6);
      // Pattern and mask have the same length and follow one another, so a 2-byte pattern needs 9
      // + 4 = 13 bytes. The test for 9 bytes comes first because packet[8] is read after it.
      ok = filter != nullptr && packet.size() >= 9 && packet.size() >= 9 + 2 * size_t{packet[8]};
      if (!ok) break;
      filter->ad_type = packet[7];
      filter->ad_data.assign(packet.begin() + 9, packet.begin() + 9 + packet[8]);
      filter->ad_mask.assign(packet.begin() + 9 + packet[8], packet.begin() + 9 + 2 * packet[8]);
      break;
    }
    case kApcfBroadcasterAddress: {
      ApcfFilter* filter = filter_at(6);
      ok = filter != nullptr && packet.size() >= 13;
      if (!ok) break;
      filter->has_address = true;
      std::copy(packet.begin() + 7, packet.begin() + 13, filter->address);
      break;
    }
    case kApcfReportEnable: {
      ApcfFilter* filter = filter_at(6);
      ok = filter != nullptr && packet.size() >= 7;
      // A switch apart from adding the filter: one in use with reporting off passes nothing.
      if (ok) filter->report = packet[5] != 0;
      break;
    }
    default:
      ok = false;
      break;
  }
  // The sub-command is echoed on failure too, so the host can tell which request was refused.
  CommandComplete(opcode, {ok ? uint8_t{0x00} : kStatusInvalidParameters, sub});
}

size_t Controller::apcf_filters() const {
  std::lock_guard lock(lock_);
  size_t count = 0;
  for (const ApcfFilter& filter : filters_) count += filter.in_use ? 1 : 0;
  return count;
}

bool Controller::Passes(const ApcfFilter& filter, const uint8_t (&address)[6], const Bytes& data,
                        int8_t rssi) const {
  if (!filter.in_use || !filter.report) return false;
  // -128 means no threshold; with -80, an advertisement at -85 is left out.
  if (filter.rssi_threshold != -128 && rssi < filter.rssi_threshold) return false;
  if (filter.features & kFeatureBroadcasterAddress) {
    if (!filter.has_address || !std::equal(address, address + 6, filter.address)) return false;
  }
  if (filter.features & kFeatureAdType) {
    bool found = false;
    // Walks the advertising structures, each a length byte that counts the type and data after it.
    // In 02 01 06 the length covers type 01 and one data byte, and the next structure starts 3
    // bytes on. A mismatch sets found back to false, so a later structure of the same type can
    // still match.
    for (size_t at = 0; at + 1 < data.size() && !found; at += 1 + size_t{data[at]}) {
      const size_t length = data[at];
      // A zero length is padding and a structure that runs past the end is cut off; both end the
      // walk.
      if (length == 0 || at + 1 + length > data.size()) break;
      // The pattern is compared with the start of the data, so longer data can match and shorter
      // data can't.
      if (data[at + 1] != filter.ad_type || length - 1 < filter.ad_data.size()) continue;
      found = true;
      for (size_t i = 0; i < filter.ad_data.size(); ++i) {
        // Cleared mask bits don't count: pattern 0x12 with mask 0xF0 accepts 0x1F.
        if ((data[at + 2 + i] & filter.ad_mask[i]) != (filter.ad_data[i] & filter.ad_mask[i])) {
          found = false;
          break;
        }
      }
    }
    if (!found) return false;
  }
  return true;
}

Bytes Controller::Report(const uint8_t (&address)[6], const Bytes& data, int8_t rssi) {
  // Count, then one report: event type (legacy connectable), address type,
  // address, PHYs, SID, TX power, RSSI, interval, direct address, data.
  Bytes report;
  report.reserve(29 + data.size());
  // One report, event type 0x0013 low byte first, then address type 0 for a public address.
  for (uint8_t byte : {0x01, 0x13, 0x00, 0x00}) report.push_back(byte);
  for (uint8_t byte : address) report.push_back(byte);
  // Primary PHY 1M, no secondary PHY, 0xFF for no advertising set and 127 for an unknown transmit
  // power.
  for (uint8_t byte : {0x01, 0x00, 0xFF, 0x7F}) report.push_back(byte);
  report.push_back(static_cast<uint8_t>(rssi));
  for (int i = 0; i < 9; ++i) report.push_back(0);  // interval, direct address
  report.push_back(static_cast<uint8_t>(data.size()));
  for (uint8_t byte : data) report.push_back(byte);
  return report;
}

void Controller::Advertise(const uint8_t (&address)[6], const Bytes& data, int8_t rssi) {
  std::lock_guard lock(lock_);
  // The event length is a single byte: 1 for the sub-event, 25 fixed report bytes and 229 of data
  // make 255.
  if (!scanning_ || data.size() > 229) return;
  const Bytes report = Report(address, data, rssi);
  Bytes event{kEvent, kLeMeta, static_cast<uint8_t>(1 + report.size()),
              kLeExtendedAdvertisingReport};
  event.insert(event.end(), report.begin(), report.end());
  // The host gets the plain report whatever the filters say. A match adds a second, vendor event
  // with the same content, and just one even if several filters match.
  Send(std::move(event));
  if (!apcf_enabled_) return;
  bool matched = false;
  for (const ApcfFilter& filter : filters_)
    matched = matched || Passes(filter, address, data, rssi);
  if (!matched) return;
  Bytes vendor{kEvent, kVendorEvent, static_cast<uint8_t>(1 + report.size()), kVendorFilterReport};
  vendor.insert(vendor.end(), report.begin(), report.end());
  Send(std::move(vendor));
}

void Controller::OnCccTimesync(uint16_t opcode, const Bytes& packet) {
  // [type, opcode (2), length, operation, address (6), address type, ...];
  // an add carries the direction and at least one event code.
  const bool add =
      packet.size() >= 14 && packet.size() == 4u + packet[3] && packet[4] == kCccTimesyncAdd;
  // A removal consists of the operation, address and address type: 8 parameters, 12 bytes with the
  // header.
  const bool remove = packet.size() == 12 && packet[4] == kCccTimesyncRemove && packet[3] == 8;
  if (add || remove) {
    TimesyncPeer peer;
    std::copy(packet.begin() + 5, packet.begin() + 11, peer.address.begin());
    peer.address_type = packet[11];
    if (add) {
      // Byte 12 is the direction, which isn't kept; the event codes run from byte 13 to the end.
      // Adding a peer twice makes two entries, and a removal erases both.
      peer.event_codes.assign(packet.begin() + 13, packet.end());
      timesync_peers_.push_back(std::move(peer));
    } else {
      std::erase_if(timesync_peers_, [&](const TimesyncPeer& known) {
        return known.address == peer.address && known.address_type == peer.address_type;
      });
    }
  }
  CommandComplete(opcode, {add || remove ? uint8_t{0x00} : kStatusInvalidParameters});
}

void Controller::SetTimesyncToggle(std::function<void()> toggle) {
  std::lock_guard lock(lock_);
  timesync_toggle_ = std::move(toggle);
}

bool Controller::ReportLinkEvent(const uint8_t (&address)[6], uint8_t address_type,
                                 uint8_t direction, uint8_t event_code, uint16_t event_counter,
                                 uint64_t bluetooth_time, uint16_t timesync_offset) {
  std::lock_guard lock(lock_);
  // Address, address type and event code must match within one registration. The direction is
  // copied into the event without being compared.
  const bool registered =
      std::any_of(timesync_peers_.begin(), timesync_peers_.end(), [&](const TimesyncPeer& peer) {
        return std::equal(peer.address.begin(), peer.address.end(), std::begin(address)) &&
               peer.address_type == address_type &&
               std::find(peer.event_codes.begin(), peer.event_codes.end(), event_code) !=
                   peer.event_codes.end();
      });
  if (!registered) return false;
  // Counted for registered events alone, and the toggle is made before the event is sent, so the
  // host sees the edge before the event that carries its count.
  ++toggle_count_;
  if (timesync_toggle_) timesync_toggle_();
  Bytes event{kEvent, kVendorEvent, kCccTimesyncEventLength, kCccTimesyncEvent};
  event.insert(event.end(), std::begin(address), std::end(address));
  event.push_back(address_type);
  event.push_back(direction);
  for (int i = 0; i < 8; ++i) event.push_back(static_cast<uint8_t>(bluetooth_time >> (8 * i)));
  event.push_back(event_code);
  event.push_back(toggle_count_);
  event.push_back(static_cast<uint8_t>(timesync_offset & 0xFF));
  event.push_back(static_cast<uint8_t>(timesync_offset >> 8));
  event.push_back(static_cast<uint8_t>(event_counter & 0xFF));
  event.push_back(static_cast<uint8_t>(event_counter >> 8));
  Send(std::move(event));
  return true;
}

void Controller::OnCccRanging(uint16_t opcode, const Bytes& packet) {
  // Both tests are needed by the reads below: the fixed 21 bytes cover the address, its type and
  // the action.
  if (packet.size() != 4u + kCccRangingLength || packet[3] != kCccRangingLength) {
    CommandComplete(opcode, {kStatusInvalidParameters});
    return;
  }
  // A presence request has the address in bytes 5 to 10, its type in 11 and the action in 12. The
  // confidence request further down has a handle in 5 and 6 and its action in 7.
  if (packet[4] == kCccPresence && packet[12] <= kCccStopAll) {
    PresencePeer peer;
    std::copy(packet.begin() + 5, packet.begin() + 11, peer.address.begin());
    peer.address_type = packet[11];
    auto found = std::find(presence_peers_.begin(), presence_peers_.end(), peer);
    // Stop-all ignores the address. Stopping an unknown peer or starting a known one changes
    // nothing and still succeeds, so the list holds no duplicates.
    if (packet[12] == kCccStopAll) {
      presence_peers_.clear();
    } else if (packet[12] == kCccStop && found != presence_peers_.end()) {
      presence_peers_.erase(found);
    } else if (packet[12] == kCccStart && found == presence_peers_.end()) {
      presence_peers_.push_back(peer);
    }
    CommandComplete(opcode, {0x00});
    return;
  }
  if (packet[4] == kCccConfidence && packet[7] <= kCccStopAll) {
    const uint16_t handle = static_cast<uint16_t>(packet[5] | (packet[6] << 8));
    auto found = std::find(confidence_handles_.begin(), confidence_handles_.end(), handle);
    if (packet[7] == kCccStopAll) {
      confidence_handles_.clear();
    } else if (packet[7] == kCccStop && found != confidence_handles_.end()) {
      confidence_handles_.erase(found);
    } else if (packet[7] == kCccStart && found == confidence_handles_.end()) {
      confidence_handles_.push_back(handle);
    }
    CommandComplete(opcode, {0x00});
    return;
  }
  CommandComplete(opcode, {kStatusInvalidParameters});
}

bool Controller::ReportPresence(const uint8_t (&address)[6], uint8_t address_type, uint8_t report) {
  std::lock_guard lock(lock_);
  PresencePeer peer;
  std::copy(std::begin(address), std::end(address), peer.address.begin());
  peer.address_type = address_type;
  // No report without a request: the peer must have been started, and not stopped or lost to a
  // power change since.
  if (std::find(presence_peers_.begin(), presence_peers_.end(), peer) == presence_peers_.end()) {
    return false;
  }
  Bytes event{kEvent, kVendorEvent, 9, kCccPresenceReportEvent};
  event.insert(event.end(), std::begin(address), std::end(address));
  event.push_back(address_type);
  event.push_back(report);
  Send(std::move(event));
  return true;
}

void Controller::CommandStatus(uint16_t opcode, uint8_t status) {
  // Used where the result follows in an event of its own. Unlike in command complete, the status
  // stands before the credit byte, and the length is fixed at 4. The same hold applies.
  Bytes event{kEvent,
              kCommandStatusEvent,
              4,
              status,
              0x01,
              static_cast<uint8_t>(opcode & 0xFF),
              static_cast<uint8_t>(opcode >> 8)};
  if (hold_) {
    held_.push_back(std::move(event));
  } else {
    Send(std::move(event));
  }
}

void Controller::ConnectClassic(uint16_t handle, const uint8_t (&address)[6], uint8_t link_type,
                                bool synchronous) {
  std::lock_guard lock(lock_);
  // Read RSSI then finds the handle and answers with kRssi.
  connections_.emplace_back(handle, kRssi);
  Bytes event{kEvent,
              synchronous ? kSynchronousConnectionCompleteEvent : kConnectionCompleteEvent,
              0,
              0x00,
              static_cast<uint8_t>(handle & 0xFF),
              static_cast<uint8_t>(handle >> 8)};
  for (uint8_t byte : address) event.push_back(byte);
  event.push_back(link_type);
  if (synchronous) {
    for (uint8_t byte : {0, 0, 0, 0, 0, 0, 0}) event.push_back(byte);
  } else {
    event.push_back(0);  // no encryption
  }
  // Filled in last because the two events differ: 11 parameter bytes for a plain connection, 17
  // for a synchronous one.
  event[2] = static_cast<uint8_t>(event.size() - 3);
  Send(std::move(event));
}

void Controller::SendAcl(uint16_t handle, const Bytes& payload) {
  std::lock_guard lock(lock_);
  // The handle goes out as given, so a caller can put the packet boundary flags into its top 4
  // bits. The payload isn't split.
  Bytes packet{kAcl, static_cast<uint8_t>(handle & 0xFF), static_cast<uint8_t>(handle >> 8),
               static_cast<uint8_t>(payload.size() & 0xFF),
               static_cast<uint8_t>(payload.size() >> 8)};
  packet.insert(packet.end(), payload.begin(), payload.end());
  Send(std::move(packet));
}

// --- L2CAP peer ---

namespace {

uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
void AppendLe16(Bytes& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}
// The fixed channel for LE signalling; the codes after it are the credit grant and the
// disconnection request.
constexpr uint16_t kSignalingCid = 0x0005;
constexpr uint8_t kCreditCode = 0x16;
constexpr uint8_t kDisconnectionRequestCode = 0x06;

}  // namespace

// Searches by the peer's channel id alone, not by link, so the ids must be unique across
// connections; of duplicates the first one wins.
Controller::L2capPeer* Controller::FindPeer(uint16_t peer_cid) {
  for (L2capPeer& peer : peers_) {
    if (peer.peer_cid == peer_cid) return &peer;
  }
  return nullptr;
}

const Controller::L2capPeer* Controller::FindPeer(uint16_t peer_cid) const {
  for (const L2capPeer& peer : peers_) {
    if (peer.peer_cid == peer_cid) return &peer;
  }
  return nullptr;
}

void Controller::OpenL2capPeer(uint16_t handle, uint16_t peer_cid, uint16_t mcu_cid,
                               uint16_t mcu_mps, uint16_t credits) {
  // Creates the channel's state without exchanging connection signalling, so the ids, the frame
  // limit and the first credits must agree with what the other end uses.
  std::lock_guard lock(lock_);
  L2capPeer peer;
  peer.handle = handle;
  peer.peer_cid = peer_cid;
  peer.mcu_cid = mcu_cid;
  peer.mcu_mps = mcu_mps;
  peer.credits = credits;
  peers_.push_back(std::move(peer));
}

void Controller::L2capPeerSend(uint16_t peer_cid, const Bytes& sdu, size_t acl_fragment) {
  std::lock_guard lock(lock_);
  L2capPeer* peer = FindPeer(peer_cid);
  // The first frame spends 2 bytes on the SDU length, so 3 is the smallest limit at which that
  // frame still carries data.
  if (peer == nullptr || peer->mcu_mps < 3) return;
  // Remembered with the peer, as frames may go out later when credits arrive; it also applies to
  // frames queued earlier.
  peer->acl_fragment = acl_fragment;
  size_t offset = 0;
  bool first = true;
  // The first pass runs even for an empty SDU, which still needs a frame with its length 0. With a
  // limit of 100, an SDU of 250 bytes becomes frames carrying 98, 100 and 52.
  while (first || offset < sdu.size()) {
    Bytes frame;
    if (first) AppendLe16(frame, static_cast<uint16_t>(sdu.size()));
    const size_t room = peer->mcu_mps - frame.size();
    const size_t take = std::min(room, sdu.size() - offset);
    frame.insert(frame.end(), sdu.begin() + static_cast<std::ptrdiff_t>(offset),
                 sdu.begin() + static_cast<std::ptrdiff_t>(offset + take));
    offset += take;
    first = false;
    peer->pending.push_back(std::move(frame));
  }
  SendPeerFrames(*peer);
}

void Controller::L2capPeerAutoGrant(uint16_t peer_cid, bool grant) {
  std::lock_guard lock(lock_);
  // With this off, the sender gets no credits back for its frames until L2capPeerGrant() gives
  // some.
  if (L2capPeer* peer = FindPeer(peer_cid)) peer->auto_grant = grant;
}

void Controller::L2capPeerGrant(uint16_t peer_cid, uint16_t credits) {
  std::lock_guard lock(lock_);
  L2capPeer* peer = FindPeer(peer_cid);
  if (peer == nullptr) return;
  // Code, identifier and length 4, then channel and count. The channel is the granting side's own
  // id, which is why grants coming in are matched with mcu_cid instead.
  Bytes credit{kCreditCode, peer->signal_id++, 4, 0};
  AppendLe16(credit, peer->peer_cid);
  AppendLe16(credit, credits);
  SendL2cap(peer->handle, kSignalingCid, credit, 0);
}

void Controller::L2capPeerClose(uint16_t peer_cid) {
  std::lock_guard lock(lock_);
  L2capPeer* peer = FindPeer(peer_cid);
  if (peer == nullptr) return;
  Bytes request{kDisconnectionRequestCode, peer->signal_id++, 4, 0};
  // The receiver's channel comes first, then the sender's. The record stays in peers_, so the SDUs
  // received so far can still be read.
  AppendLe16(request, peer->mcu_cid);
  AppendLe16(request, peer->peer_cid);
  SendL2cap(peer->handle, kSignalingCid, request, 0);
}

std::vector<Bytes> Controller::l2cap_peer_sdus(uint16_t peer_cid) const {
  std::lock_guard lock(lock_);
  const L2capPeer* peer = FindPeer(peer_cid);
  return peer != nullptr ? peer->sdus : std::vector<Bytes>{};
}

std::vector<Bytes> Controller::TakeL2capPeerSdus(uint16_t peer_cid) {
  std::lock_guard lock(lock_);
  L2capPeer* peer = FindPeer(peer_cid);
  // Hands over the SDUs and leaves the list empty, so the next call yields what has come since;
  // l2cap_peer_sdus() copies them instead.
  return peer != nullptr ? std::exchange(peer->sdus, {}) : std::vector<Bytes>{};
}

uint16_t Controller::l2cap_peer_credits(uint16_t peer_cid) const {
  std::lock_guard lock(lock_);
  const L2capPeer* peer = FindPeer(peer_cid);
  // Capped at 65535, the most the return type holds. 0 also stands for an unknown peer.
  return peer != nullptr ? static_cast<uint16_t>(std::min<uint32_t>(peer->credits, 0xFFFF)) : 0;
}

void Controller::SendPeerFrames(L2capPeer& peer) {
  // One credit per frame. Frames left over wait in order until OnAclForPeers() sees a grant and
  // calls this again.
  while (peer.credits > 0 && !peer.pending.empty()) {
    Bytes frame = std::move(peer.pending.front());
    peer.pending.pop_front();
    --peer.credits;
    SendL2cap(peer.handle, peer.mcu_cid, frame, peer.acl_fragment);
  }
}

void Controller::SendL2cap(uint16_t handle, uint16_t cid, const Bytes& payload,
                           size_t acl_fragment) {
  Bytes pdu;
  AppendLe16(pdu, static_cast<uint16_t>(payload.size()));
  AppendLe16(pdu, cid);
  pdu.insert(pdu.end(), payload.begin(), payload.end());
  // 0 sends the PDU in one packet. With 27, a payload of 98 bytes and its 4-byte header go out as
  // 27, 27, 27 and 21.
  const size_t step = acl_fragment == 0 ? pdu.size() : acl_fragment;
  for (size_t offset = 0; offset < pdu.size(); offset += step) {
    const size_t size = std::min(step, pdu.size() - offset);
    // Packet boundary: first automatically flushable fragment, then
    // continuing fragments.
    const uint16_t flags = offset == 0 ? 0x2000 : 0x1000;
    Bytes packet{kAcl};
    // Handle 0x0040 becomes 0x2040 in the first packet and 0x1040 in the following ones.
    AppendLe16(packet, static_cast<uint16_t>((handle & 0x0FFF) | flags));
    AppendLe16(packet, static_cast<uint16_t>(size));
    packet.insert(packet.end(), pdu.begin() + static_cast<std::ptrdiff_t>(offset),
                  pdu.begin() + static_cast<std::ptrdiff_t>(offset + size));
    Send(std::move(packet));
  }
}

void Controller::OnAclForPeers(const Bytes& packet) {
  // H4 type, handle and flags (2), length (2), then one whole L2CAP PDU:
  // the offload sends no fragments.
  if (peers_.empty() || packet.size() < 9) return;
  const uint16_t handle = Le16(&packet[1]) & 0x0FFF;
  const size_t length = Le16(&packet[5]);
  const uint16_t cid = Le16(&packet[7]);
  // The 9 are the type byte, the 4-byte ACL header and the 4-byte L2CAP header. A PDU whose length
  // doesn't match the packet is ignored.
  if (packet.size() != 9 + length) return;
  const uint8_t* payload = &packet[9];
  if (cid == kSignalingCid) {
    // A grant has 4 bytes of signalling header and 4 of content; other signalling is dropped
    // without a reply.
    if (length == 8 && payload[0] == kCreditCode) {
      const uint16_t mcu_cid = Le16(payload + 4);
      for (L2capPeer& peer : peers_) {
        if (peer.handle == handle && peer.mcu_cid == mcu_cid) {
          // New credits are spent at once on the frames still waiting.
          peer.credits += Le16(payload + 6);
          SendPeerFrames(peer);
        }
      }
    }
    return;
  }
  L2capPeer* peer = FindPeer(cid);
  if (peer == nullptr || peer->handle != handle) return;
  size_t offset = 0;
  // 0 marks the start of an SDU, whose first 2 bytes give its length; the frames after it are pure
  // data. A length of 0 is complete at once and is stored as an empty SDU.
  if (peer->rx_expected == 0) {
    if (length < 2) return;
    peer->rx_expected = Le16(payload);
    peer->rx_sdu.clear();
    offset = 2;
  }
  peer->rx_sdu.insert(peer->rx_sdu.end(), payload + offset, payload + length);
  if (peer->rx_sdu.size() >= peer->rx_expected) {
    peer->sdus.push_back(std::move(peer->rx_sdu));
    peer->rx_sdu.clear();
    peer->rx_expected = 0;
  }
  // One credit back per frame, not per SDU, so the sender's credit stays level however many frames
  // an SDU takes.
  if (peer->auto_grant) {
    Bytes credit{kCreditCode, peer->signal_id++, 4, 0};
    AppendLe16(credit, peer->peer_cid);
    AppendLe16(credit, 1);
    SendL2cap(peer->handle, kSignalingCid, credit, 0);
  }
}

void Controller::Silence(uint16_t opcode) {
  std::lock_guard lock(lock_);
  // Stays in force from here on; neither a reset nor a power change lifts it.
  silenced_.push_back(opcode);
}

void Controller::Connect(uint16_t handle, int8_t rssi) {
  std::lock_guard lock(lock_);
  // Adds the link without sending the host an event, unlike ConnectClassic().
  connections_.emplace_back(handle, rssi);
}

void Controller::InjectRaw(const Bytes& bytes) {
  std::lock_guard lock(lock_);
  // The bytes are neither checked nor framed, so malformed packets can be sent too; power and
  // sleep still apply.
  Send(bytes);
}

void Controller::InjectQualityReport(uint8_t report_id, const Bytes& payload) {
  std::lock_guard lock(lock_);
  // The sub-event and the report id take 2 of the 255 parameter bytes, which leaves 253 for the
  // payload.
  Bytes event{kEvent, 0xFF, static_cast<uint8_t>(2 + payload.size()), 0x58, report_id};
  event.insert(event.end(), payload.begin(), payload.end());
  Send(std::move(event));
}

void Controller::Send(Bytes bytes) {
  if (!powered_) return;
  if (asleep_) {
    // The controller raises host wake before it sends.
    asleep_output_.push_back(std::move(bytes));
    // The packet is queued first, because Wake() raises the line and then flushes the queue, this
    // packet included.
    Wake();
    return;
  }
  output_(bytes);
}

void Controller::Flush() {
  // Emptied before sending, so a call that comes back through output_ doesn't find the same
  // packets again.
  std::deque<Bytes> pending = std::move(asleep_output_);
  asleep_output_.clear();
  for (const Bytes& bytes : pending) output_(bytes);
}

}  // namespace bt_sim
