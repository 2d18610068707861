#pragma once

// The HCI vocabulary of the Bluetooth offload: H4 packet types, the offload's
// clients, the opcodes and event codes it knows, and the packed records that
// copy the first bytes of HCI packets (multi-byte fields little-endian, as
// received).

#include <cstddef>
#include <cstdint>

namespace chre {

// The H4 packet indicator byte.
enum class H4PacketType : uint8_t {
  kCommand = 1,
  kAcl = 2,
  kSco = 3,
  kEvent = 4,
  kIso = 5,
  kVendor = 0x70,  // vendor packet type of the controller
};

// The parties that exchange HCI through the arbiter; also the client table's
// index.
enum class BtClientType : uint8_t {
  HOST = 0,
  CHRE_LE_SCANNER = 1,
  CHRE_RSSI_READ = 2,
  CHRE_SNIFF_MANAGER = 3,
  CHRE_TEST_CLIENT = 4,
};
inline constexpr size_t kNumBtClients = 5;

using HciOpCode = uint16_t;

namespace hci_opcode {
inline constexpr HciOpCode kSniffMode = 0x0803;
inline constexpr HciOpCode kExitSniffMode = 0x0804;
inline constexpr HciOpCode kWriteLinkPolicySettings = 0x080D;
inline constexpr HciOpCode kSniffSubrating = 0x0811;
inline constexpr HciOpCode kReset = 0x0C03;
inline constexpr HciOpCode kReadLocalVersionInformation = 0x1001;
inline constexpr HciOpCode kReadBufferSize = 0x1005;
inline constexpr HciOpCode kReadRssi = 0x1405;
inline constexpr HciOpCode kWriteLoopbackMode = 0x1802;
inline constexpr HciOpCode kLeReadBufferSize = 0x2002;
inline constexpr HciOpCode kLeReadBufferSizeV2 = 0x2060;
inline constexpr HciOpCode kLeSetRandomAddress = 0x2005;
inline constexpr HciOpCode kLeClearFilterAcceptList = 0x2010;
inline constexpr HciOpCode kLeAddDeviceToFilterAcceptList = 0x2011;
inline constexpr HciOpCode kLeRemoveDeviceFromFilterAcceptList = 0x2012;
inline constexpr HciOpCode kLeSetAddressResolutionEnable = 0x202D;
inline constexpr HciOpCode kLeSetExtendedScanParameters = 0x2041;
inline constexpr HciOpCode kLeSetExtendedScanEnable = 0x2042;
inline constexpr HciOpCode kLeApcf = 0xFD57;
inline constexpr HciOpCode kLeVendorCapabilities = 0xFD53;
inline constexpr HciOpCode kVendorSetUartBaudRate = 0xFC18;
}  // namespace hci_opcode

namespace hci_event {
inline constexpr uint8_t kConnectionComplete = 0x03;
inline constexpr uint8_t kDisconnectionComplete = 0x05;
inline constexpr uint8_t kCommandComplete = 0x0E;
inline constexpr uint8_t kCommandStatus = 0x0F;
inline constexpr uint8_t kModeChange = 0x14;
inline constexpr uint8_t kLoopbackCommand = 0x19;
inline constexpr uint8_t kSynchronousConnectionComplete = 0x2C;
inline constexpr uint8_t kSniffSubrating = 0x2E;
inline constexpr uint8_t kLeMeta = 0x3E;
inline constexpr uint8_t kVendorSpecific = 0xFF;
// First parameter bytes of the controller's vendor events.
inline constexpr uint8_t kVendorQualityReport = 0x58;
inline constexpr uint8_t kVendorDebugInfo = 0x57;
}  // namespace hci_event

// Size of the H4 command header: type, opcode, parameter length.
inline constexpr size_t kH4CommandHeaderSize = 4;
// The largest HCI command the encoder builds (without the H4 type byte).
inline constexpr size_t kMaxEncodedHciCommandSize = 66;

#pragma pack(push, 1)
struct HciCommandCompleteEvent {
  uint8_t eventCode;
  uint8_t parameterLength;
  uint8_t numHciCommandPackets;
  uint16_t opcode;
};
struct HciCommandCompleteEventWithStatus {
  HciCommandCompleteEvent header;
  uint8_t status;
};
struct HciCommandStatusEvent {
  uint8_t eventCode;
  uint8_t parameterLength;
  uint8_t status;
  uint8_t numHciCommandPackets;
  uint16_t opcode;
};
struct HciDisconnectionCompleteEvent {
  uint8_t eventCode;
  uint8_t parameterLength;
  uint8_t status;
  uint16_t connectionHandle;
  uint8_t reason;
};
struct HciLoopbackCommandEvent {
  uint8_t eventCode;
  uint8_t parameterLength;
  uint16_t opcode;
};
struct HciModeChangeEvent {
  uint8_t eventCode;
  uint8_t parameterLength;
  uint8_t status;
  uint16_t connectionHandle;
  uint8_t currentMode;
  uint16_t interval;
};
struct HciConnectionCompleteEvent {
  uint8_t eventCode;
  uint8_t parameterLength;
  uint8_t status;
  uint16_t connectionHandle;
  uint8_t address[6];
  uint8_t linkType;
  uint8_t encryptionEnabled;
};
struct HciSynchronousConnectionCompleteEvent {
  uint8_t eventCode;
  uint8_t parameterLength;
  uint8_t status;
  uint16_t connectionHandle;
  uint8_t address[6];
  uint8_t linkType;
  uint8_t transmissionInterval;
  uint8_t retransmissionWindow;
  uint16_t rxPacketLength;
  uint16_t txPacketLength;
  uint8_t airMode;
};
struct HciVendorCapabilitiesEvent {
  HciCommandCompleteEventWithStatus header;
  uint8_t capabilities[10];
};
struct HciWriteLinkPolicyCommand {
  uint8_t h4Type;
  uint16_t opcode;
  uint8_t parameterLength;
  uint16_t connectionHandle;
  uint16_t linkPolicySettings;
};
struct ReadRssiComplete {
  HciCommandCompleteEventWithStatus header;
  uint16_t connectionHandle;
  int8_t rssi;
};
struct SniffSubratingCompleteEvent {
  HciCommandCompleteEventWithStatus header;
  uint16_t connectionHandle;
};
struct WriteLinkPolicyCompleteEvent {
  HciCommandCompleteEventWithStatus header;
  uint16_t connectionHandle;
};
#pragma pack(pop)

static_assert(sizeof(HciCommandCompleteEvent) == 5);
static_assert(sizeof(HciCommandCompleteEventWithStatus) == 6);
static_assert(sizeof(HciCommandStatusEvent) == 6);
static_assert(sizeof(HciDisconnectionCompleteEvent) == 6);
static_assert(sizeof(HciLoopbackCommandEvent) == 4);
static_assert(sizeof(HciModeChangeEvent) == 8);
static_assert(sizeof(HciConnectionCompleteEvent) == 13);
static_assert(sizeof(HciSynchronousConnectionCompleteEvent) == 19);
static_assert(sizeof(HciVendorCapabilitiesEvent) == 16);
static_assert(sizeof(HciWriteLinkPolicyCommand) == 8);
static_assert(sizeof(ReadRssiComplete) == 9);
static_assert(sizeof(SniffSubratingCompleteEvent) == 8);
static_assert(sizeof(WriteLinkPolicyCompleteEvent) == 8);

}  // namespace chre
