/*
 * Turns the controller's quality events into log lines. updateControllerCapability stores the
 * announced version in a process-wide atomic, and ParseLinkQualityRelatedEvt reads it to choose
 * between two event layouts. Trace events take another path: ParseVendorSpecificTraceEvt looks at
 * the report id and passes latency reports to ParseA2DPLatencyMeasurement. Event sizes are checked
 * before the fields are read, because the U16, U32 and S8 helpers do no checking themselves.
 */
#include "bluetooth_hal/legacy/common/bqr_parser.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "android/log.h"

namespace android::hardware::bluetooth::V1_1::btlinux::bqr {
namespace {

constexpr char kTag[] = "veder.bqr";
constexpr uint8_t kA2dpLatencyMeasurement = 0;
constexpr size_t kA2dpHeaderSize = 12;
constexpr size_t kA2dpPacketSize = 8;
// One Bluetooth slot is 0.625 ms, so a raw value of 16 is 10 ms.
constexpr double kUnitMs = 0.625;

// Stays 0 until a capability event is long enough to carry a version.
std::atomic<uint16_t> g_version{0};

// Low byte first: 0x41 0x00 reads as 0x0041. The caller must make sure that at + 1 is inside the
// event.
uint16_t U16(const std::vector<uint8_t>& e, size_t at) {
  return static_cast<uint16_t>(e[at] | (e[at + 1] << 8));
}
uint32_t U32(const std::vector<uint8_t>& e, size_t at) {
  return static_cast<uint32_t>(e[at]) | (static_cast<uint32_t>(e[at + 1]) << 8) |
         (static_cast<uint32_t>(e[at + 2]) << 16) | (static_cast<uint32_t>(e[at + 3]) << 24);
}
// Reads the byte as two's complement: 0xC4 is 196 unsigned and gives -60.
int S8(const std::vector<uint8_t>& e, size_t at) { return static_cast<int8_t>(e[at]); }

void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
  // One call adds at most 159 characters and the rest is cut off, so long lines are built from
  // several calls.
  char piece[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece, sizeof(piece), format, args);
  va_end(args);
  text += piece;
}

// INFO is the level assumed when none is set for the tag, so WARN lines pass by default.
bool Loggable(int priority) { return __android_log_is_loggable(priority, kTag, ANDROID_LOG_INFO); }

}  // namespace

uint16_t ControllerBqrVersion() { return g_version.load(); }

void updateControllerCapability(const std::vector<uint8_t>& event) {
  // The version occupies bytes 14 and 15. A shorter event leaves the earlier version in place.
  if (event.size() < 16) return;
  const uint16_t version = U16(event, 14);
  g_version.store(version);
  __android_log_print(ANDROID_LOG_INFO, kTag, "vendor capability supported version: %u", version);
}

// The trailing spaces belong to the text: they pad names to 11 characters, though "LE Audio
// Choppy" is longer. The log lines carry them unchanged.
std::string QualityReportIdToString(uint8_t id) {
  switch (id) {
    case 1:
      return "Monitoring ";
    case 2:
      return "Appro LSTO ";
    case 3:
      return "A2DP Choppy";
    case 4:
      return "SCO Choppy ";
    case 7:
      return "LE Audio Choppy";
    default:
      return "Invalid    ";
  }
}

std::string PacketTypeToString(uint8_t type) {
  // The index is the packet type, so the order matters: 0x19 is 25 and gives "2DH5". Slot 0 is
  // null and must stay unreachable, which the type >= 1 test below ensures.
  static constexpr const char* kNames[] = {
      nullptr, "ID",  "NULL", "POLL", "FHS",  "HV1",  "HV2",  "HV3",  "DV",  "EV3",
      "EV4",   "EV5", "2EV3", "2EV5", "3EV3", "3EV5", "DM1",  "DH1",  "DM3", "DH3",
      "DM5",   "DH5", "AUX1", "2DH1", "2DH3", "2DH5", "3DH1", "3DH3", "3DH5"};
  if (type == 0x51) return "ISO";
  if (type >= 1 && type < sizeof(kNames) / sizeof(kNames[0])) return kNames[type];
  return "UnKnown ";
}

void ParseLinkQualityRelatedEvt(const std::vector<uint8_t>& e) {
  // Read once, so that the size check and the offsets below use the same layout even if another
  // thread stores a new version meanwhile.
  const bool newer = g_version.load() > kNewerLayoutAfterVersion;
  // An event too short for the chosen layout is dropped without a log line.
  if (e.size() < (newer ? kNewerLayoutSize : kOlderLayoutSize)) return;
  // Tested before any text is built, to spare the formatting when the lines would not be printed.
  if (!Loggable(ANDROID_LOG_WARN)) return;
  const std::string id = QualityReportIdToString(e[3]);
  std::string generic = "ParseLinkQualityRelatedEvt: Generic Parameters: " + id;
  generic += ", " + PacketTypeToString(e[4]);
  Append(generic, ", Handle: 0x%04x", U16(e, 5));
  Append(generic, ", %s", e[7] == 0 ? "Central" : "Peripheral ");
  Append(generic, ", PwLv: %d, RSSI: %d, SNR: %u, UnusedCh: %u, UnidealCh: %u", S8(e, 8), S8(e, 9),
         e[10], e[11], e[12]);
  Append(generic, ", ReTx: %u, NoRX: %u, NAK: %u, FlowOff: %u, OverFlow: %u, UndFlow: %u",
         U32(e, 19), U32(e, 23), U32(e, 27), U32(e, 35), U32(e, 43), U32(e, 47));
  if (newer) {
    Append(generic,
           ", TxTotal: %u, TxUnAcked: %u, TxFlushed: %u, TxLastSubEvent: %u, CRCError: %u, "
           "RxDuplicate: %u",
           U32(e, 51), U32(e, 55), U32(e, 59), U32(e, 63), U32(e, 67), U32(e, 71));
  }
  __android_log_print(ANDROID_LOG_WARN, kTag, "%s", generic.c_str());

  // Start of the vendor block, ten consecutive bytes in both layouts: bytes 151 to 160 in the
  // newer one, 187 to 196 in the older one.
  const size_t v = newer ? 151 : 187;
  std::string vendor = "ParseLinkQualityRelatedEvt: Vendor Parameters: " + id;
  Append(vendor, ", Handle: 0x%04x", U16(e, 5));
  Append(vendor,
         ", RSSI_C0: %d, RSSI_C1: %d, TxPw_C0: %d, ReTxPw_C0: %d, TxPw_C1: %d, ReTxPw_C1: %d",
         S8(e, v), S8(e, v + 1), S8(e, v + 2), S8(e, v + 3), S8(e, v + 4), S8(e, v + 5));
  Append(vendor, ", BFTx: 0x%02x, BFReTx: 0x%02x, DivTx: 0x%02x, DivReTx: 0x%02x", e[v + 6],
         e[v + 7], e[v + 8], e[v + 9]);
  // These three bytes are at fixed offsets, not relative to v, and are read only in the newer
  // layout.
  if (newer) {
    Append(vendor, ", Overall_link_quality: %u, Tx_link_quality: %u, Rx_link_quality: %u", e[229],
           e[230], e[231]);
  }
  __android_log_print(ANDROID_LOG_WARN, kTag, "%s", vendor.c_str());
}

void ParseVendorSpecificTraceEvt(const std::vector<uint8_t>& event) {
  // Byte 4 holds the report id, so at least five bytes are needed to choose a parser.
  if (event.size() <= 4) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Invalid length of BQR vendor specific event!",
                        "ParseVendorSpecificTraceEvt");
    return;
  }
  if (event[4] == kA2dpLatencyMeasurement) {
    ParseA2DPLatencyMeasurement(event);
    return;
  }
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Invalid vendor report id",
                      "ParseVendorSpecificTraceEvt");
}

void ParseA2DPLatencyMeasurement(const std::vector<uint8_t>& e) {
  // Reads only what the event holds: its header, then the whole packets
  // present of the n it announces.
  if (e.size() < kA2dpHeaderSize) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Invalid length of A2DP latency event: %zu",
                        "ParseA2DPLatencyMeasurement", e.size());
    return;
  }
  if (!Loggable(ANDROID_LOG_WARN)) return;
  const int n = e[7];
  // The base timestamp is printed as signed: four 0xFF bytes appear as -1.
  __android_log_print(ANDROID_LOG_WARN, kTag,
                      "%s: Vendor Specific Trace Event: A2DP Latency Measurement, Handle: 0x%04x, "
                      "Num_Packets_Logged: %d, Base_Timestamp: %d",
                      "ParseA2DPLatencyMeasurement", U16(e, 5), n, static_cast<int32_t>(U32(e, 8)));
  if (n == 0) return;
  // Division drops a packet that is cut short. With 3 announced and 20 bytes in the event, (20 -
  // 12) / 8 = 1 packet is read; 27 bytes still give 1.
  const int present =
      std::min<int>(n, static_cast<int>((e.size() - kA2dpHeaderSize) / kA2dpPacketSize));
  if (present < n) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: only %d of %d packets present",
                        "ParseA2DPLatencyMeasurement", present, n);
    // Without this return the averages below would divide by zero.
    if (present == 0) return;
  }
  double first_tx = 0;
  double first_ack = 0;
  double final_tx = 0;
  // Sums the three delays for the averages; the entry offset is only printed. Packets are numbered
  // against the announced n, so a short event shows "Packet[1/3]".
  for (int k = 0; k < present; ++k) {
    const size_t at = kA2dpHeaderSize + kA2dpPacketSize * static_cast<size_t>(k);
    const double entry = U16(e, at) * kUnitMs;
    const double d1 = U16(e, at + 2) * kUnitMs;
    const double d2 = U16(e, at + 4) * kUnitMs;
    const double d3 = U16(e, at + 6) * kUnitMs;
    first_tx += d1;
    first_ack += d2;
    final_tx += d3;
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "%s: Packet[%d/%d], Packet_Entry_Time_Offset: %3.3f,"
                        "First_Packet_Transmit_Delay: %3.3f, First_Packet_Ack_Delay: %3.3f,"
                        "Final_Packet_Transmit_Delay: %3.3f",
                        "ParseA2DPLatencyMeasurement", k + 1, n, entry, d1, d2, d3);
  }
  // Averages over the packets present, not those announced: raw delays of 16 and 32 are 10 and 20
  // ms and average 15 ms.
  __android_log_print(ANDROID_LOG_WARN, kTag,
                      "%s: Average, Packet_num: %d, First_Packet_Transmit_Delay_avg: %3.3f, "
                      "First_Packet_Ack_Delay_avg: %3.3f, Final_Packet_Transmit_Delay_avg: %3.3f",
                      "ParseA2DPLatencyMeasurement", present, first_tx / present,
                      first_ack / present, final_tx / present);
}

}  // namespace android::hardware::bluetooth::V1_1::btlinux::bqr
