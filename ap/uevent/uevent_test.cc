// The uevent parser on messages as the kernel lays them out.

#include "uevent/uevent.h"

#include <string>
#include <variant>
#include <vector>

#include "gtest/gtest.h"

namespace uevent {
namespace {

// A message of zero-terminated texts, with the two zero bytes the parser
// overwrites.
std::vector<uint8_t> Message(const std::vector<std::string>& texts) {
  std::vector<uint8_t> bytes;
  for (const std::string& text : texts) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  // from_buf zeroes these two. They read as empty texts, which it ignores, so they add no field.
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Takes the bytes by value because from_buf writes into them. If parsing failed, std::get throws,
// which ends the test as failed.
Uevent Parse(std::vector<uint8_t> bytes) {
  auto parsed = Uevent::from_buf(bytes);
  EXPECT_TRUE(std::holds_alternative<Uevent>(parsed));
  return std::get<Uevent>(parsed);
}

TEST(UeventParse, DeviceAddMessage) {
  Uevent event = Parse(Message(
      {"add@/devices/x", "ACTION=add", "DEVPATH=/devices/x", "SUBSYSTEM=input", "SEQNUM=42"}));
  // Five texts give four fields, as the header has no equals sign.
  EXPECT_EQ(event.fields().size(), 4u);
  EXPECT_EQ(event.action(), UeventAction::Add);
  EXPECT_EQ(event.seqnum(), 42u);
  EXPECT_EQ(event.devpath(), "/devices/x");
  EXPECT_EQ(event.get_data("SUBSYSTEM"), "input");
  EXPECT_EQ(event.get_data("MAJOR"), "");
}

// An empty value drops the text, but an empty key is kept. The split is at the first equals sign,
// so B holds x=y, and the second A replaces the first; the keys left are the empty one, A and B.
TEST(UeventParse, Keys) {
  Uevent event = Parse(Message({"KEY=", "=VALUE", "A=1", "A=2", "NOEQUALS", "", "B=x=y"}));
  EXPECT_EQ(event.fields().count("KEY"), 0u);
  EXPECT_EQ(event.get_data(""), "VALUE");
  EXPECT_EQ(event.get_data("A"), "2");
  EXPECT_EQ(event.get_data("B"), "x=y");
  EXPECT_EQ(event.fields().size(), 3u);
}

// FF can start no sequence and becomes one U+FFFD. E2 82 lacks its third byte and becomes one as
// well, not two. The literal is split because the hex escape would otherwise take the b as a
// further digit.
TEST(UeventParse, InvalidUtf8BecomesReplacementCharacter) {
  Uevent event =
      Parse(Message({"NAME=a\xff"
                     "b\xe2\x82",
                     "OK=\xe2\x82\xac"}));
  EXPECT_EQ(event.get_data("NAME"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(event.get_data("OK"), "\xe2\x82\xac");
}

TEST(UeventParse, Seqnum) {
  struct Case {
    const char* text;
    uint32_t seqnum;
  };
  // 4294967295 is the largest 32-bit value and one more gives 0. A sign needs a digit after it,
  // and a space or a trailing letter spoils the whole number.
  const Case cases[] = {
      {"SEQNUM=4294967295", 4294967295u},
      {"SEQNUM=+17", 17},
      {"SEQNUM=007", 7},
      {"SEQNUM=4294967296", 0},
      {"SEQNUM=-1", 0},
      {"SEQNUM=12a", 0},
      {"SEQNUM=+", 0},
      {"SEQNUM= 5", 0},
      {"OTHER=5", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(Message({c.text})).seqnum(), c.seqnum) << c.text;
  }
}

// The match is on the whole text: case and a trailing space count, and a missing ACTION gives
// Other.
TEST(UeventParse, Action) {
  struct Case {
    const char* text;
    UeventAction action;
  };
  const Case cases[] = {
      {"ACTION=add", UeventAction::Add},       {"ACTION=remove", UeventAction::Remove},
      {"ACTION=change", UeventAction::Change}, {"ACTION=Add", UeventAction::Other},
      {"ACTION=bind", UeventAction::Other},    {"ACTION=add ", UeventAction::Other},
      {"DEVPATH=/x", UeventAction::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(Message({c.text})).action(), c.action) << c.text;
  }
}

TEST(UeventParse, LastTwoBytesAreOverwritten) {
  // A message that fills the whole maximum size, its last text unterminated:
  // the two bytes after it end it.
  std::string text = "DEVPATH=/devices/full";
  std::vector<uint8_t> buffer(text.begin(), text.end());
  buffer.push_back('X');
  buffer.push_back('Y');
  auto parsed = Uevent::from_buf(buffer);
  ASSERT_TRUE(std::holds_alternative<Uevent>(parsed));
  EXPECT_EQ(std::get<Uevent>(parsed).devpath(), "/devices/full");
  EXPECT_EQ(buffer[buffer.size() - 1], 0);
  EXPECT_EQ(buffer[buffer.size() - 2], 0);
}

TEST(UeventParse, BufferTooSmall) {
  for (size_t size : {0u, 1u}) {
    std::vector<uint8_t> buffer(size, 'A');
    auto parsed = Uevent::from_buf(buffer);
    ASSERT_TRUE(std::holds_alternative<UeventBufTooSmallError>(parsed)) << size;
    EXPECT_EQ(std::get<UeventBufTooSmallError>(parsed).message(), "Buffer is smaller than 2.");
  }
  // Two bytes are enough, but both are overwritten, so the equals sign never reaches the split.
  std::vector<uint8_t> two = {'A', '='};
  EXPECT_TRUE(Parse(two).fields().empty());
}

}  // namespace
}  // namespace uevent
