/*
 * Turns the bytes of one update into minute and summary records, and those records into text
 * lines. The bytes are parsed as a protobuf message first; then each section of a known format is
 * checked against its own sizes before any record in it is read, which is what lets the field
 * reads go without bounds checks. Decoding gives all the records or none, while printing cannot
 * fail and keeps no state.
 */
#include "nighttime_spo2_records.h"

#include <cstdio>

#include "tarvix_site_data.pb.h"

namespace vek::health_tool {
namespace {

// Reads up to four bytes, lowest first; the caller must know that they lie within b. The cast
// through uint8_t stops a byte of 0x80 or more from being sign-extended over the higher ones.
uint32_t Le(const std::string& b, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) {
    v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  }
  return v;
}

}  // namespace

std::optional<Spo2Records> DecodeSpo2Records(const std::string& bytes, std::string* error) {
  tarvix::SiteData site;
  if (!site.ParseFromString(bytes)) {
    *error = "not a site-data message";
    return std::nullopt;
  }
  Spo2Records out;
  for (int s = 0; s < site.section_size(); ++s) {
    const tarvix::SiteSection& section = site.section(s);
    const uint32_t format = section.format_code();
    if (format != kSpo2MinuteFormat && format != kSpo2SummaryFormat) continue;
    const uint32_t size = format == kSpo2MinuteFormat ? kSpo2MinuteSize : kSpo2SummarySize;
    const std::string& payload = section.payload();
    const uint64_t count = section.record_count();
    // The 64-bit count keeps the product from wrapping round to a matching length. The section's
    // own size is compared only when present. An empty payload with count 0 passes and adds
    // nothing.
    if (section.record_size() != size || count * size != payload.size() ||
        (section.has_size() && section.size() != payload.size())) {
      *error = "section " + std::to_string(s) + " of format " + std::to_string(format) +
               ": record size " + std::to_string(section.record_size()) + ", " +
               std::to_string(count) + " records, " + std::to_string(payload.size()) +
               " payload bytes";
      // Records already taken from earlier sections are dropped too.
      return std::nullopt;
    }
    for (size_t at = 0; at < payload.size(); at += size) {
      if (format == kSpo2MinuteFormat) {
        // For example, bytes D6 BF give 0xBFD6: the low nine bits are 470, which is 97.0 %, and
        // the upper seven are 95.
        const uint32_t word = Le(payload, at + 4, 2);
        const uint8_t flags = static_cast<uint8_t>(payload[at + 6]);
        out.minutes.push_back({Le(payload, at, 4), static_cast<uint16_t>(word & 0x1FF),
                               static_cast<uint8_t>(word >> 9), (flags & 1) != 0,
                               static_cast<uint8_t>(flags >> 2)});
      } else {
        // Bytes 14 to 21 are passed over.
        out.summaries.push_back({Le(payload, at, 4), Le(payload, at + 4, 4),
                                 static_cast<uint16_t>(Le(payload, at + 8, 2)),
                                 static_cast<uint16_t>(Le(payload, at + 10, 2)),
                                 static_cast<uint16_t>(Le(payload, at + 12, 2)),
                                 static_cast<uint16_t>(Le(payload, at + 22, 2)),
                                 static_cast<uint16_t>(Le(payload, at + 24, 2))});
      }
    }
  }
  return out;
}

// Minutes come first and summaries after them, whatever the order of the sections. Minutes that
// are not valid are printed as well, marked valid=0.
std::vector<std::string> Spo2RecordLines(const Spo2Records& records) {
  std::vector<std::string> lines;
  char text[192];
  for (const Spo2Minute& m : records.minutes) {
    std::snprintf(text, sizeof(text),
                  "spo2_minute time_s=%u spo2=%.1f confidence=%.2f valid=%d coverage=%u",
                  static_cast<unsigned>(m.time_s), m.spo2(), m.confidence * 0.01, m.valid ? 1 : 0,
                  static_cast<unsigned>(m.coverage));
    lines.emplace_back(text);
  }
  for (const Spo2Summary& s : records.summaries) {
    std::snprintf(text, sizeof(text),
                  "spo2_summary start_s=%u end_s=%u average=%.1f lower=%.1f upper=%.1f "
                  "minutes=%u high_confidence_minutes=%u",
                  static_cast<unsigned>(s.start_s), static_cast<unsigned>(s.end_s), s.average * 0.1,
                  s.lower * 0.1, s.upper * 0.1, static_cast<unsigned>(s.minutes),
                  static_cast<unsigned>(s.high_confidence_minutes));
    lines.emplace_back(text);
  }
  return lines;
}

}  // namespace vek::health_tool
