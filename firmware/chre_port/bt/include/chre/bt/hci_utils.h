#pragma once

// Pure helpers over HCI bytes: reading events into the runtime's fixed
// records, building and reading H4 command headers, sizing H4 packets and
// the LE extended advertising report conversion. No state; any thread.
//
// Event conversions take (bytes, length, out record): input shorter than the
// record logs and gives false; otherwise the record is filled and then the
// kind is checked (a wrong kind logs and gives false, the record filled all
// the same).

#include <array>
#include <cstddef>
#include <cstdint>

#include "chre/bt/ble_types.h"
#include "chre/bt/hci_defs.h"
#include "pw_result/result.h"
#include "pw_span/span.h"

namespace chre {

bool convertHciCommandCompleteToChre(const uint8_t* bytes, size_t length,
                                     HciCommandCompleteEvent* out);
bool convertHciCommandCompleteWithStatusToChre(const uint8_t* bytes, size_t length,
                                               HciCommandCompleteEventWithStatus* out);
bool convertHciCommandStatusToChre(const uint8_t* bytes, size_t length, HciCommandStatusEvent* out);
bool convertHciDisconnectionCompleteEventToChre(const uint8_t* bytes, size_t length,
                                                HciDisconnectionCompleteEvent* out);
bool convertHciLoopbackEventToChre(const uint8_t* bytes, size_t length,
                                   HciLoopbackCommandEvent* out);
bool convertHciModeChangeEventToChre(const uint8_t* bytes, size_t length, HciModeChangeEvent* out);
bool convertConnectionCompleteEventToChre(const uint8_t* bytes, size_t length,
                                          HciConnectionCompleteEvent* out);
bool convertHciSynchronousConnectionCompleteEventToChre(const uint8_t* bytes, size_t length,
                                                        HciSynchronousConnectionCompleteEvent* out);
bool convertHciVendorCapabilitiesToChre(const uint8_t* bytes, size_t length,
                                        HciVendorCapabilitiesEvent* out);
bool convertHciWriteLinkPolicyCommandToChre(const uint8_t* bytes, size_t length,
                                            HciWriteLinkPolicyCommand* out);
bool convertReadRssiCompleteToChre(const uint8_t* bytes, size_t length, ReadRssiComplete* out);
bool convertSniffSubratingCompleteEventToChre(const uint8_t* bytes, size_t length,
                                              SniffSubratingCompleteEvent* out);
bool convertWriteLinkPolicyCompleteEventToChre(const uint8_t* bytes, size_t length,
                                               WriteLinkPolicyCompleteEvent* out);

// The controller's vendor event of filter matches: 3 header bytes, the
// report count, then reports of 24 fixed bytes and their data. Reports are
// allocated from the heap and stay in `event` even on failure; the caller
// frees them (freeAdvertisementEvent). A report whose data copy cannot be
// allocated is kept with data length 0.
bool convertLeExtendedAdvertisingReportEventToChre(const uint8_t* bytes, size_t length,
                                                   chreBleAdvertisementEvent* event);
// Frees the report array and every report's data; leaves the event empty.
void freeAdvertisementEvent(chreBleAdvertisementEvent* event);

// The 4-byte H4 command header, or null (too short or not a command).
const uint8_t* getCommandHeader(const uint8_t* bytes, size_t length);
bool getCommandOpCode(const uint8_t* bytes, size_t length, uint16_t* opcode);
bool getHciEventCode(const uint8_t* bytes, size_t length, uint8_t* eventCode);

// The header of an H4 command whose whole packet is `h4Length` bytes.
std::array<uint8_t, kH4CommandHeaderSize> createHciCommandHeader(HciOpCode opcode,
                                                                 uint8_t h4Length);
HciCommandCompleteEventWithStatus createHciCommandComplete(uint16_t opcode);

void reverseCopyBleAddress(const uint8_t* source, uint8_t* destination);

// Percent of the 1M PHY's scan interval spent scanning, from an H4 LE Set
// Extended Scan Parameters command; 0 without the 1M PHY.
uint32_t getOneMScanDutyCycleRatio(const uint8_t* h4Command, size_t length);

// The 12-bit connection handle of an ACL header (fatal when shorter than 4).
uint16_t getConnectionHandleFromAcl(const uint8_t* bytes, size_t length);

// Total H4 length from the packet's own header (type byte first): command,
// ACL data and event; any other type is fatal.
size_t SizeOfH4Packet(const uint8_t* h4);

struct BtHciUtils {
  // HCI header length (without the H4 type byte); UNKNOWN for another type.
  static pw::Result<size_t> getHciHeaderSize(H4PacketType type);
  // Payload length read from a header; OUT_OF_RANGE when the header is
  // short, UNKNOWN for another type.
  static pw::Result<size_t> getHciPayloadSize(H4PacketType type, pw::span<const uint8_t> header);
};

}  // namespace chre
