#pragma once

// The nighttime SpO2 nanoapp's records as a health client receives them: the
// bytes of an OEM_METRIC_DATA_TYPE_NIGHTTIME_SPO2 update are a tarvix.SiteData
// message whose sections hold the SpO2 engine's minute records (format 295,
// 7 bytes each) and session summaries (format 296, 26 bytes each), back to
// back and little-endian, as the nanoapp buffered them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vek::health_tool {

struct Spo2Minute {
  uint32_t time_s = 0;     // the minute's wall-clock time, seconds
  uint16_t code = 0;       // SpO2 = 50 + 0.1 x code (bits 0-8 of the word)
  uint8_t confidence = 0;  // hundredths (bits 9-15)
  bool valid = false;      // flags bit 0
  uint8_t coverage = 0;    // the seconds the minute accepted (flags >> 2)

  double spo2() const { return 50.0 + 0.1 * code; }
};

struct Spo2Summary {
  uint32_t start_s = 0;
  uint32_t end_s = 0;
  uint16_t average = 0;  // tenths of a percent
  uint16_t lower = 0;
  uint16_t upper = 0;
  uint16_t minutes = 0;                  // minute records delivered (minutes asleep)
  uint16_t high_confidence_minutes = 0;  // 0 when the nanoapp judged the night invalid
};

struct Spo2Records {
  std::vector<Spo2Minute> minutes;
  std::vector<Spo2Summary> summaries;
};

inline constexpr uint32_t kSpo2MinuteFormat = 295;
inline constexpr uint32_t kSpo2SummaryFormat = 296;
inline constexpr uint32_t kSpo2MinuteSize = 7;
inline constexpr uint32_t kSpo2SummarySize = 26;

// Decodes one update's bytes. A message that does not parse, or a section of
// these formats whose record size, count and payload disagree, gives nothing
// and says why in `error`; sections of other formats are skipped.
std::optional<Spo2Records> DecodeSpo2Records(const std::string& bytes, std::string* error);

// The lines a client prints for them:
//   spo2_minute time_s=<t> spo2=<%> confidence=<c> valid=<0|1> coverage=<s>
//   spo2_summary start_s=<t> end_s=<t> average=<%> lower=<%> upper=<%> minutes=<n>
//     high_confidence_minutes=<n>                                   (one line)
std::vector<std::string> Spo2RecordLines(const Spo2Records& records);

}  // namespace vek::health_tool
