// The nighttime SpO2 records a health client receives: site-data messages
// written here byte by byte as the nanoapp's provider lays them out (format
// 295 minutes of 7 bytes, format 296 summaries of 26), decoded into values
// and printed; sections that disagree with themselves are refused.

#include "nighttime_spo2_records.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tarvix_site_data.pb.h"

namespace vek::health_tool {
namespace {

// The writing side of the decoder's function of the same name: Le(350, 2) gives the bytes 5E 01.
std::string Le(uint32_t v, size_t bytes) {
  std::string out;
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// A minute: time, the SpO2 code with its confidence, the flags.
std::string Minute(uint32_t time_s, uint16_t code, uint8_t confidence, uint8_t flags) {
  // The code must stay below 512 or it would run into the confidence bits. With 470 and 95 the
  // word is 95 x 512 + 470 = 49110.
  return Le(time_s, 4) + Le(static_cast<uint32_t>(code | confidence << 9), 2) + Le(flags, 1);
}

std::string Summary(uint32_t start, uint32_t end, uint16_t average, uint16_t lower, uint16_t upper,
                    uint16_t minutes, uint16_t high) {
  // The fields add up to 26 bytes; the eight zeros fill bytes 14 to 21, which the decoder does not
  // read.
  return Le(start, 4) + Le(end, 4) + Le(average, 2) + Le(lower, 2) + Le(upper, 2) +
         std::string(8, '\0') + Le(minutes, 2) + Le(high, 2);
}

// Builds a section that agrees with itself: count and size are derived from the payload, which
// must be a whole number of records long.
void AddSection(tarvix::SiteData* site, uint32_t format, uint32_t type, uint32_t size,
                const std::string& payload) {
  tarvix::SiteSection* s = site->add_section();
  s->set_format_code(format);
  // Types 7 and 8, given for the SpO2 sections, are left unset; the decoder goes by the format
  // code alone.
  if (type <= 6) s->set_record_type(static_cast<tarvix::SiteRecType>(type));
  s->set_record_size(size);
  s->set_record_count(static_cast<uint32_t>(payload.size() / size));
  s->set_size(static_cast<uint32_t>(payload.size()));
  s->set_payload(payload);
}

// Takes one message with both formats through decoding and printing, so a shifted field shows up
// in the values or in the text.
TEST(NighttimeSpo2RecordsTest, MinutesAndSummariesAreDecodedAndPrinted) {
  tarvix::SiteData site;
  // 97.0 % valid, 85.0 % valid, a gap minute (0, status 2 in the top bits).
  AddSection(&site, 295, 7, 7,
             Minute(1767000000, 470, 95, 1 | 58 << 2) + Minute(1767000060, 350, 80, 1 | 60 << 2) +
                 Minute(1767000120, 0, 0, 2 << 6));
  AddSection(&site, 296, 8, 26, Summary(1767000000, 1767010800, 905, 880, 970, 200, 35));
  std::string error;
  auto records = DecodeSpo2Records(site.SerializeAsString(), &error);
  ASSERT_TRUE(records) << error;
  ASSERT_EQ(records->minutes.size(), 3u);
  EXPECT_DOUBLE_EQ(records->minutes[0].spo2(), 97.0);
  EXPECT_EQ(records->minutes[1].code, 350);
  EXPECT_EQ(records->minutes[1].confidence, 80);
  EXPECT_TRUE(records->minutes[1].valid);
  EXPECT_EQ(records->minutes[1].coverage, 60);
  EXPECT_FALSE(records->minutes[2].valid);
  ASSERT_EQ(records->summaries.size(), 1u);
  EXPECT_EQ(records->summaries[0].end_s, 1767010800u);
  EXPECT_EQ(records->summaries[0].minutes, 200);
  EXPECT_EQ(records->summaries[0].high_confidence_minutes, 35);
  const std::vector<std::string> lines = Spo2RecordLines(*records);
  ASSERT_EQ(lines.size(), 4u);
  // The flags are 1 | 60 << 2 = 241: bit 0 makes the minute valid, and 241 >> 2 gives back the 60.
  EXPECT_EQ(lines[1],
            "spo2_minute time_s=1767000060 spo2=85.0 confidence=0.80 valid=1 coverage=60");
  // Code 0 prints as the scale's lowest value, 50.0. The flags are 128, so bit 0 is clear and the
  // coverage, 128 >> 2, reads 32.
  EXPECT_EQ(lines[2],
            "spo2_minute time_s=1767000120 spo2=50.0 confidence=0.00 valid=0 coverage=32");
  EXPECT_EQ(lines[3],
            "spo2_summary start_s=1767000000 end_s=1767010800 average=90.5 lower=88.0 "
            "upper=97.0 minutes=200 high_confidence_minutes=35");
}

TEST(NighttimeSpo2RecordsTest, OtherSectionsAreSkippedAndFaultySectionsRefused) {
  {
    // A heart-rate section beside one minute: only the minute is the client's.
    tarvix::SiteData site;
    // Two well-formed records of 32 bytes. They must neither appear in the result nor cause a
    // refusal.
    AddSection(&site, 266, 3, 32, std::string(64, '\x01'));
    AddSection(&site, 295, 7, 7, Minute(5, 470, 90, 1));
    std::string error;
    auto records = DecodeSpo2Records(site.SerializeAsString(), &error);
    ASSERT_TRUE(records) << error;
    EXPECT_EQ(records->minutes.size(), 1u);
    EXPECT_TRUE(records->summaries.empty());
  }
  struct Case {
    const char* what;
    uint32_t format, size, count;
    std::string payload;
  };
  // Each case breaks one rule: 1 x 7 against 6 bytes, 3 x 7 against 7 bytes, and a record size of
  // 24 where 26 is due, although its count and payload agree.
  for (const Case& c : std::vector<Case>{
           {"a cut minute", 295, 7, 1, Minute(5, 470, 90, 1).substr(0, 6)},
           {"a count past the payload", 295, 7, 3, Minute(5, 470, 90, 1)},
           {"the wrong record size", 296, 24, 1, std::string(24, '\0')},
       }) {
    tarvix::SiteData site;
    // Built by hand because AddSection would derive a matching count. The size field stays unset,
    // so the refusal has to come from the record size and count.
    tarvix::SiteSection* s = site.add_section();
    s->set_format_code(c.format);
    s->set_record_size(c.size);
    s->set_record_count(c.count);
    s->set_payload(c.payload);
    std::string error;
    EXPECT_FALSE(DecodeSpo2Records(site.SerializeAsString(), &error)) << c.what;
    EXPECT_NE(error.find("section 0 of format"), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  // A length-delimited field that announces five bytes and has one, so the protobuf parse itself
  // fails before any section is looked at.
  EXPECT_FALSE(DecodeSpo2Records("\x0a\x05\x08", &error));
  EXPECT_EQ(error, "not a site-data message");
}

}  // namespace
}  // namespace vek::health_tool
