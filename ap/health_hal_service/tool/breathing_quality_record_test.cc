#include "breathing_quality_record.h"

#include <string>

#include "gtest/gtest.h"

namespace vek::health_tool {
namespace {

// Bytes as the nanoapp's encoder writes them: field 1 score, field 2 sleep
// mask, field 3 signal-quality mask, all varints; proto3 leaves out zeros.
TEST(BreathingQualityRecordTest, TheNanoappsEncodingIsDecodedAndPrinted) {
  struct Case {
    std::string bytes;
    const char* line;
  } cases[] = {
      {std::string("\x08\xac\x02\x10\x01", 5),
       "breathing_quality score=300 sleep=1 signal_quality=0"},
      {std::string("\x08\xff\xff\x03\x10\x01\x18\x01", 8),
       "breathing_quality score=65535 sleep=1 signal_quality=1"},
      {std::string(), "breathing_quality score=0 sleep=0 signal_quality=0"},
      // A field this client does not know is skipped.
      {std::string("\x18\x01\x20\x07\x08\x05", 6),
       "breathing_quality score=5 sleep=0 signal_quality=1"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto record = DecodeBreathingQuality(c.bytes, &error);
    ASSERT_TRUE(record.has_value()) << c.line << ": " << error;
    EXPECT_EQ(BreathingQualityLine(*record), c.line);
  }
}

TEST(BreathingQualityRecordTest, BytesThatAreNotTheMessageAreRefusedWithAReason) {
  for (const std::string& bytes : {std::string("\x08", 1), std::string("\x08\xac", 2),
                                   std::string("\x0a\x05\x01", 3), std::string("\xff", 1)}) {
    std::string error;
    EXPECT_FALSE(DecodeBreathingQuality(bytes, &error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace vek::health_tool
