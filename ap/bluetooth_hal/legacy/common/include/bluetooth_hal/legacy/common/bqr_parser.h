#pragma once

// Log lines of the controller's quality reports: the link-quality events
// (report ids 1-4 and 7, in the layout the controller's report version
// chooses), the vendor-specific trace events (id 0x20, of which the A2DP
// latency measurement is understood) and the version itself, taken from
// the LE vendor-capabilities answer. Events come without their H4 byte.

#include <cstdint>
#include <string>
#include <vector>

namespace android::hardware::bluetooth::V1_1::btlinux::bqr {

inline constexpr size_t kOlderLayoutSize = 197;
inline constexpr size_t kNewerLayoutSize = 248;
inline constexpr uint16_t kNewerLayoutAfterVersion = 0x0100;

void updateControllerCapability(const std::vector<uint8_t>& event);
void ParseLinkQualityRelatedEvt(const std::vector<uint8_t>& event);
void ParseVendorSpecificTraceEvt(const std::vector<uint8_t>& event);
void ParseA2DPLatencyMeasurement(const std::vector<uint8_t>& event);
std::string QualityReportIdToString(uint8_t id);
std::string PacketTypeToString(uint8_t type);

// The version the last capability answer gave (0 before any).
uint16_t ControllerBqrVersion();

}  // namespace android::hardware::bluetooth::V1_1::btlinux::bqr
