#pragma once

// Builds the HCI commands of the firmware's Bluetooth clients as H4 packets
// in one 67-byte buffer: each encode replaces the buffer and returns a view
// of it, valid until the same encoder encodes again. Each client owns its
// encoder. Multi-byte fields are little-endian.

#include <cstddef>
#include <cstdint>

#include "chre/bt/ble_types.h"
#include "chre/bt/hci_defs.h"
#include "chre/util/fixed_size_vector.h"

// First parameter byte of the vendor LE APCF command.
namespace pw::bluetooth::vendor::android_hci {
enum class ApcfSubOpcode : uint8_t {
  kEnable = 0x00,
  kSetFilteringParameters = 0x01,
  kBroadcasterAddress = 0x02,
  kAdType = 0x09,
};
}  // namespace pw::bluetooth::vendor::android_hci

namespace chre {

// A view of one H4 packet; (null, 0) is no packet.
struct H4Packet {
  const uint8_t* data = nullptr;
  size_t length = 0;
  bool empty() const { return length == 0; }
};

class HciCommandEncoder {
 public:
  static constexpr size_t kBufferSize = 1 + kMaxEncodedHciCommandSize;

  struct ScanPhyData {
    uint8_t scanType;       // 0 passive, 1 active
    uint16_t scanInterval;  // 0.625 ms units
    uint16_t scanWindow;    // 0.625 ms units
  };

  H4Packet encodeReadRssiCommand(uint16_t handle);
  H4Packet encodeLeGetVendorCapabilitiesCommand();
  H4Packet encodeSetExtendedScanEnableCommand(bool enable);
  // At least one PHY (fatal otherwise).
  H4Packet encodeSetExtendedScanParametersCommand(const ScanPhyData* oneMPhy,
                                                  const ScanPhyData* codedPhy);
  H4Packet encodeApcfEnableCommand(bool enable);
  H4Packet encodeApcfSetFilteringParametersCommand(bool add, uint8_t filterIndex,
                                                   uint16_t featureSelection,
                                                   int8_t rssiHighThreshold);
  // `address` most significant byte first.
  H4Packet encodeApcfBroadcasterAddressCommand(uint8_t filterIndex, const uint8_t* address);
  // Empty packet when the filter's data would not fit (30 bytes or more).
  H4Packet encodeApcfAdTypeCommand(uint8_t filterIndex, const chreBleGenericFilter& filter);
  H4Packet encodeApcfEnableVseScanReportCommand(uint8_t value);
  H4Packet encodeEnterSniffModeCommand(uint16_t handle, bool shortInterval);
  H4Packet encodeExitSniffModeCommand(uint16_t handle);
  H4Packet encodeSetSsrParamsCommand(uint16_t handle, bool clear);

  H4Packet getEncodedPacket() const { return {mBuffer.data(), mBuffer.size()}; }

 private:
  // Zeroed buffer of 1 + hciLength bytes with type, opcode and parameter
  // length; returns the first parameter's position.
  uint8_t* begin(HciOpCode opcode, size_t hciLength);
  uint8_t* beginApcf(pw::bluetooth::vendor::android_hci::ApcfSubOpcode subOpcode, size_t hciLength);

  FixedSizeVector<uint8_t, kBufferSize> mBuffer;
};

}  // namespace chre
