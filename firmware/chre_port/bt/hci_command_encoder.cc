// Encodes HCI commands as H4 packets in one member buffer that every encoder reuses. Each encoder
// calls begin(), directly or through beginApcf(), which sizes and zeroes the buffer and writes the
// header, then fills in its parameters and ends with getEncodedPacket(). Fields that are to be 0
// are mostly just stepped over, which relies on that zeroing. The lengths passed to begin() count
// the 3-byte HCI header and the parameters, but not the H4 type byte.
#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/hci_command_encoder.h"

#include <cstring>

#include "chre/bt/hci_utils.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {
namespace {

using pw::bluetooth::vendor::android_hci::ApcfSubOpcode;

// HCI fields are little-endian: 816 (0x0330) is stored as 0x30, 0x03. Returns the position after
// the field so that writes can be chained.
uint8_t* Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
  return at + 2;
}

// Sniff intervals and sub-rating latency, in 0.625 ms slots.
constexpr uint16_t kSniffMaxIntervalLong = 816;   // 510 ms
constexpr uint16_t kSniffMinIntervalLong = 400;   // 250 ms
constexpr uint16_t kSniffMaxIntervalShort = 150;  // 93.75 ms
constexpr uint16_t kSniffMinIntervalShort = 50;   // 31.25 ms
constexpr uint16_t kSniffAttempt = 4;
constexpr uint16_t kSniffTimeout = 1;
constexpr uint16_t kSsrMaxLatency = 1200;  // 750 ms
constexpr uint16_t kSsrMinTimeout = 2;
constexpr uint8_t kOwnAddressTypeRandom = 1;
// Bits of the scanning PHYs mask, not an enumeration: scanning on both gives 0x05.
constexpr uint8_t kPhy1M = 0x01;
constexpr uint8_t kPhyCoded = 0x04;
constexpr uint8_t kBroadcasterAddressType = 2;
constexpr uint8_t kVseScanReportSubOpcode = 0xB0;

}  // namespace

// Returns where the parameters start. With hciLength 5 the buffer takes 6 bytes and the header's
// parameter length becomes 6 - 4 = 2. The total is narrowed to 8 bits, so hciLength must be from 3
// to 254.
uint8_t* HciCommandEncoder::begin(HciOpCode opcode, size_t hciLength) {
  mBuffer.resize(1 + hciLength);
  uint8_t* buffer = mBuffer.data();
  PW_CHECK_PTR_NE(buffer, nullptr);
  // The buffer is reused, so this keeps bytes of an earlier command out of the fields that
  // encoders step over.
  std::memset(buffer, 0, mBuffer.size());
  const auto header = createHciCommandHeader(opcode, static_cast<uint8_t>(1 + hciLength));
  std::memcpy(buffer, header.data(), header.size());
  return buffer + kH4CommandHeaderSize;
}

// The sub-opcode is the first parameter and counts towards hciLength; the returned pointer is
// already past it.
uint8_t* HciCommandEncoder::beginApcf(ApcfSubOpcode subOpcode, size_t hciLength) {
  uint8_t* params = begin(hci_opcode::kLeApcf, hciLength);
  *params = static_cast<uint8_t>(subOpcode);
  return params + 1;
}

H4Packet HciCommandEncoder::encodeReadRssiCommand(uint16_t handle) {
  Put16(begin(hci_opcode::kReadRssi, 5), handle);
  return getEncodedPacket();
}

// Length 9 is the 3-byte header and 6 parameter bytes. A duration of 0 means scanning goes on
// until it is disabled.
H4Packet HciCommandEncoder::encodeSetExtendedScanEnableCommand(bool enable) {
  // Enable, filter duplicates, duration and period all 0 but the first.
  begin(hci_opcode::kLeSetExtendedScanEnable, 9)[0] = enable ? 1 : 0;
  return getEncodedPacket();
}

// Either PHY may be null, but not both: that halts in the check below, after a log line giving the
// reason.
H4Packet HciCommandEncoder::encodeSetExtendedScanParametersCommand(const ScanPhyData* oneMPhy,
                                                                   const ScanPhyData* codedPhy) {
  if (oneMPhy == nullptr && codedPhy == nullptr) {
    PW_LOG_ERROR("Assert: Must provide scan parameters for at least one PHY");
    PW_CHECK(oneMPhy != nullptr || codedPhy != nullptr);
  }
  // The fixed 6 bytes are the header, own address type, filter policy and PHY mask. Each PHY adds
  // 5 (scan type, interval, window), so two PHYs make 16.
  const size_t phyCount = (oneMPhy != nullptr ? 1 : 0) + (codedPhy != nullptr ? 1 : 0);
  uint8_t* at = begin(hci_opcode::kLeSetExtendedScanParameters, 6 + 5 * phyCount);
  *at++ = kOwnAddressTypeRandom;
  *at++ = 0;  // scanning filter policy
  *at++ = static_cast<uint8_t>((oneMPhy != nullptr ? kPhy1M : 0) |
                               (codedPhy != nullptr ? kPhyCoded : 0));
  // The entries must follow the order of the mask's bits, 1M before coded, because nothing in an
  // entry names its PHY.
  for (const ScanPhyData* phy : {oneMPhy, codedPhy}) {
    if (phy == nullptr) continue;
    *at++ = phy->scanType;
    at = Put16(at, phy->scanInterval);
    at = Put16(at, phy->scanWindow);
  }
  return getEncodedPacket();
}

// The command has no parameters, so the length is that of the header alone.
H4Packet HciCommandEncoder::encodeLeGetVendorCapabilitiesCommand() {
  begin(hci_opcode::kLeVendorCapabilities, 3);
  return getEncodedPacket();
}

H4Packet HciCommandEncoder::encodeApcfEnableCommand(bool enable) {
  beginApcf(ApcfSubOpcode::kEnable, 5)[0] = enable ? 1 : 0;
  return getEncodedPacket();
}

// Length 21 is the header and 18 parameter bytes. The action byte is inverted with respect to
// `add`: 0 adds the filter, 1 deletes it.
H4Packet HciCommandEncoder::encodeApcfSetFilteringParametersCommand(bool add, uint8_t filterIndex,
                                                                    uint16_t featureSelection,
                                                                    int8_t rssiHighThreshold) {
  uint8_t* at = beginApcf(ApcfSubOpcode::kSetFilteringParameters, 21);
  *at++ = add ? 0 : 1;
  *at++ = filterIndex;
  at = Put16(at, featureSelection);
  // Skipped fields keep the 0 from begin(), but must still be stepped over for the RSSI threshold
  // to land at its offset.
  at += 2;  // list logic type
  at += 1;  // filter logic type
  *at = static_cast<uint8_t>(rssiHighThreshold);
  // Delivery mode, time-outs, low threshold and tracking entries stay 0.
  return getEncodedPacket();
}

H4Packet HciCommandEncoder::encodeApcfBroadcasterAddressCommand(uint8_t filterIndex,
                                                                const uint8_t* address) {
  uint8_t* at = beginApcf(ApcfSubOpcode::kBroadcasterAddress, 13);
  *at++ = 0;  // add
  *at++ = filterIndex;
  // The address is given most significant byte first and HCI wants the reverse. The copy does not
  // move `at`, hence the step of 6 after it.
  reverseCopyBleAddress(address, at);
  at += 6;
  *at = kBroadcasterAddressType;
  return getEncodedPacket();
}

H4Packet HciCommandEncoder::encodeApcfAdTypeCommand(uint8_t filterIndex,
                                                    const chreBleGenericFilter& filter) {
  // The 8 fixed bytes are the header, sub-opcode, action, index, type and length; data and mask
  // then take `len` bytes each. 29 data bytes give 66, 30 give 68 and are refused.
  const size_t hciLength = 8 + 2 * static_cast<size_t>(filter.len);
  if (hciLength > kMaxEncodedHciCommandSize) {
    PW_LOG_ERROR("APCF AD Type command size %u exceeds max size %u",
                 static_cast<unsigned>(hciLength), static_cast<unsigned>(kBufferSize));
    // Emptied so that getEncodedPacket() does not hand out the previous command after this
    // failure.
    mBuffer.resize(0);
    return {};
  }
  uint8_t* at = beginApcf(ApcfSubOpcode::kAdType, hciLength);
  *at++ = 0;  // add
  *at++ = filterIndex;
  *at++ = filter.type;
  *at++ = filter.len;
  // Data and mask lie back to back with no padding, both `len` bytes long, so the mask's position
  // depends on the filter.
  std::memcpy(at, filter.data, filter.len);
  std::memcpy(at + filter.len, filter.dataMask, filter.len);
  return getEncodedPacket();
}

H4Packet HciCommandEncoder::encodeApcfEnableVseScanReportCommand(uint8_t value) {
  // Uses begin() and writes the sub-opcode itself, because this one is a plain byte constant and
  // not an ApcfSubOpcode.
  uint8_t* at = begin(hci_opcode::kLeApcf, 6);
  at[0] = kVseScanReportSubOpcode;
  at[1] = 0x01;
  at[2] = value;
  return getEncodedPacket();
}

H4Packet HciCommandEncoder::encodeEnterSniffModeCommand(uint16_t handle, bool shortInterval) {
  uint8_t* at = begin(hci_opcode::kSniffMode, 13);
  at = Put16(at, handle);
  // The command takes the maximum interval before the minimum.
  at = Put16(at, shortInterval ? kSniffMaxIntervalShort : kSniffMaxIntervalLong);
  at = Put16(at, shortInterval ? kSniffMinIntervalShort : kSniffMinIntervalLong);
  at = Put16(at, kSniffAttempt);
  Put16(at, kSniffTimeout);
  return getEncodedPacket();
}

H4Packet HciCommandEncoder::encodeExitSniffModeCommand(uint16_t handle) {
  Put16(begin(hci_opcode::kExitSniffMode, 5), handle);
  return getEncodedPacket();
}

// Clearing sends the same command with latency and both time-outs 0. Otherwise the remote and the
// local minimum time-out get the same value.
H4Packet HciCommandEncoder::encodeSetSsrParamsCommand(uint16_t handle, bool clear) {
  uint8_t* at = begin(hci_opcode::kSniffSubrating, 11);
  at = Put16(at, handle);
  at = Put16(at, clear ? 0 : kSsrMaxLatency);
  at = Put16(at, clear ? 0 : kSsrMinTimeout);
  Put16(at, clear ? 0 : kSsrMinTimeout);
  return getEncodedPacket();
}

}  // namespace chre
