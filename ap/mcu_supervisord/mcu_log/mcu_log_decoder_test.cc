// The MCU log decoder: sequence accounting, packed metadata, printing and
// the structured records of an entry.
#include "mcu_supervisord/mcu_log/mcu_log_decoder.h"

#include <android/log.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap_wake_up_trigger_event.pb.h"

namespace mcu_supervisord {
namespace {

using vek::android_log::ScopedCapture;

// The decoder's own markers sit in its unnamed namespace and cannot be used here, so the bytes are
// spelled out again; a change to one set must be made in the other.
constexpr char kMsg[] = "\xE2\x96\xA0msg\xE2\x99\xA6";
constexpr char kModule[] = "\xE2\x96\xA0module\xE2\x99\xA6";
constexpr char kFile[] =
    "\xE2\x96\xA0"
    "file\xE2\x99\xA6";

// Protobuf varint: seven bits per byte, lowest group first, with the top bit set while more
// follow. 300 becomes AC 02. The do-while makes 0 produce its one required byte.
void Varint(std::string& out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    out.push_back(static_cast<char>(value != 0 ? byte | 0x80 : byte));
  } while (value != 0);
}
// Wire type 2, so field 1 gets the key byte 0x0A. The length comes from the string's size, which
// lets a body contain NUL bytes, as the binary tokens do.
void Delimited(std::string& out, uint32_t field, const std::string& body) {
  Varint(out, field << 3 | 2);
  Varint(out, body.size());
  out += body;
}
// Wire type 0, so field 2 gets the key byte 0x10.
void VarintField(std::string& out, uint32_t field, uint64_t value) {
  Varint(out, field << 3);
  Varint(out, value);
}

// The message is written first, and the tests append further fields behind it. A module or file
// field therefore arrives after the message, the order that requires the decoder's preliminary
// scan. The default level 2 prints at INFO.
std::string Entry(const std::string& message, uint32_t line = 0, uint32_t level = 2,
                  int64_t timestamp = 0) {
  std::string entry;
  Delimited(entry, 1, message);
  VarintField(entry, 2, line << 3 | level);
  VarintField(entry, 4, static_cast<uint64_t>(timestamp));
  return entry;
}

// The sequence ID is written after the entries, so the decoder has already printed them when it
// learns the ID.
std::string Packet(const std::vector<std::string>& entries, uint32_t first) {
  std::string packet;
  for (const std::string& entry : entries) Delimited(packet, 1, entry);
  VarintField(packet, 2, first);
  return packet;
}

// Only a view: a temporary string passed here lives until the end of the full expression, which
// covers a blocking decode as well as the copy made by Submit.
pw::ConstByteSpan Span(const std::string& bytes) {
  return pw::ConstByteSpan(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
}

// A database whose token 1 is a packed "■msg♦Hello■module♦NET■file♦...".
std::shared_ptr<pw::tokenizer::Detokenizer> Database() {
  // The length is given because the literal contains NULs; without it the string would end after
  // "TOKENS". The text of the entry follows, closed by its own NUL.
  std::string database("TOKENS\0\0\x01\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0", 24);
  database += std::string(kMsg) + "Hello" + kModule + "NET" + kFile + "src/net/link.cc";
  database.push_back('\0');
  auto detokenizer = pw::tokenizer::Detokenizer::FromBinary(Span(database));
  EXPECT_TRUE(detokenizer.ok());
  return std::make_shared<pw::tokenizer::Detokenizer>(std::move(*detokenizer));
}

// Token 1 as above and token 0x0871A924, whose first byte is '$' (the
// Base64 prefix): "■msg♦Local client init successfully■module♦OFLOC■file♦...".
std::shared_ptr<pw::tokenizer::Detokenizer> DatabaseWithAPrefixToken() {
  std::string database("TOKENS\0\0\x02\0\0\0\0\0\0\0", 16);
  database += std::string("\x01\0\0\0\0\0\0\0", 8);
  // The token is stored lowest byte first, which puts '$' (0x24) in front. The texts below must
  // stand in the same order as these entries.
  database += std::string("\x24\xA9\x71\x08\0\0\0\0", 8);
  database += std::string(kMsg) + "Hello" + kModule + "NET" + kFile + "src/net/link.cc";
  database.push_back('\0');
  database += std::string(kMsg) + "Local client init successfully" + kModule + "OFLOC" + kFile +
              "src/location/offload_location_service.cc";
  database.push_back('\0');
  auto detokenizer = pw::tokenizer::Detokenizer::FromBinary(Span(database));
  EXPECT_TRUE(detokenizer.ok());
  return std::make_shared<pw::tokenizer::Detokenizer>(std::move(*detokenizer));
}

// Mirrors the "%-32s" column of the printed line. The location must not exceed 32 characters,
// since the unsigned subtraction would wrap.
std::string Padded(const std::string& location) {
  return location + std::string(32 - location.size(), ' ');
}

TEST(McuLogDecoder, DropReportsFollowTheSequence) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int>> packets;  // first ID, entries
    std::vector<std::string> drops;
  };
  // Each case lists packets and the drop texts they must cause. In "one lost", IDs 0 to 2 lead to
  // an expected 3, and a start at 4 loses one, which also checks the singular "log". In "smaller
  // then gap", the expected ID goes from 12 back to 2, and a start at 7 reports 5.
  const std::vector<Case> cases = {
      {"first packet late", {{5, 2}}, {"Dropped 5 logs due to logs not collected in time"}},
      {"in sequence", {{0, 3}, {3, 2}}, {}},
      {"one lost", {{0, 3}, {4, 1}}, {"Dropped 1 log due to loss at transport"}},
      // The expected ID becomes the smaller packet's own first ID, so the
      // next packet in line reports that packet's entries as lost.
      {"smaller resets expected",
       {{0, 12}, {2, 1}, {3, 1}},
       {"Dropped 1 log due to loss at transport"}},
      {"smaller then gap", {{0, 12}, {2, 3}, {7, 1}}, {"Dropped 5 logs due to loss at transport"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedCapture capture;
    // A new decoder for each case, because the expected sequence ID carries over from packet to
    // packet.
    McuLogDecoderAndLogger decoder("MCU", nullptr);
    for (const auto& [first, count] : c.packets) {
      // The fixed time of 4000 ms gives the drop line a time column of known width, which the
      // substr below relies on.
      std::vector<std::string> entries(count, Entry("x", 1, 2, 4000));
      decoder.ProcessLogEntriesBlocking(Span(Packet(entries, first)));
    }
    std::vector<std::string> drops;
    for (const auto& entry : capture.Entries()) {
      if (entry.tag == "MCU" && entry.text.find("Dropped") != std::string::npos) {
        EXPECT_EQ(entry.priority, ANDROID_LOG_WARN);
        EXPECT_EQ(entry.text.substr(0, 33), Padded(" ") + " ");
        // 33 covers the padded location and its space, 12 the time and its space, leaving just the
        // sentence to compare.
        drops.push_back(entry.text.substr(33 + 12));  // after "0:00:04.000 "
      }
    }
    EXPECT_EQ(drops, c.drops);
  }
}

// Two entries starting at ID 5 give three lines: the gap is worked out after the packet's last
// entry, so its report comes last and takes that entry's time, 3723004 ms or 1:02:03.004.
TEST(McuLogDecoder, LateFirstPacketPrintsEntriesThenTheDropStampedWithTheLastEntry) {
  ScopedCapture capture;
  McuLogDecoderAndLogger decoder("MCU", nullptr);
  decoder.ProcessLogEntriesBlocking(
      Span(Packet({Entry("one", 0, 2, 1000), Entry("two", 0, 2, 3723004)}, 5)));
  const std::vector<std::string> texts = capture.Texts("MCU");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], Padded("") + " 0:00:01.000 one");
  EXPECT_EQ(texts[1], Padded("") + " 1:02:03.004 two");
  EXPECT_EQ(texts[2],
            Padded(" ") + " 1:02:03.004 Dropped 5 logs due to logs not collected in time");
}

TEST(McuLogDecoder, SmallerSequenceWarns) {
  ScopedCapture capture;
  McuLogDecoderAndLogger decoder("MCU", nullptr);
  // Ten entries from ID 0 make 10 the next expected ID, so the following packet's 2 is a step
  // back.
  decoder.ProcessLogEntriesBlocking(Span(Packet(std::vector<std::string>(10, Entry("x")), 0)));
  decoder.ProcessLogEntriesBlocking(Span(Packet({Entry("y")}, 2)));
  EXPECT_TRUE(capture.Contains("MCU log sequence ID 2 is smaller than expected 10"));
}

TEST(McuLogDecoder, PacketErrors) {
  ScopedCapture capture;
  McuLogDecoderAndLogger decoder("MCU", nullptr);
  std::string only_sequence;
  // A sequence ID without entries is reported and returns before the accounting, so the ID 4 does
  // not affect the packets after it.
  VarintField(only_sequence, 2, 4);
  decoder.ProcessLogEntriesBlocking(Span(only_sequence));
  EXPECT_TRUE(capture.Contains("No log entries received in log packet."));
  // A truncated packet decodes what came before the break.
  std::string truncated = Packet({Entry("kept")}, 0);
  // Announces another entry of 127 bytes and then ends, so reading fails behind the complete
  // entry.
  truncated += "\x0A\x7F";
  decoder.ProcessLogEntriesBlocking(Span(truncated));
  EXPECT_TRUE(capture.Contains("kept"));
  // An empty packet has neither entries nor an ID and must simply return; there is nothing to
  // check afterwards.
  decoder.ProcessLogEntriesBlocking(pw::ConstByteSpan());
}

TEST(McuLogDecoder, TokenizedMessageSplitsIntoFileModuleAndMessage) {
  ScopedCapture capture;
  McuLogDecoderAndLogger decoder("MCU", Database());
  // The explicit length keeps the three NUL bytes of the token.
  const std::string token("\x01\0\0\0", 4);
  decoder.DecodeAndPrintLogEntry(Span(Entry(token, 12, 3, 61000)), false);
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, ANDROID_LOG_WARN);
  EXPECT_EQ(entries[0].text, Padded("link.cc:12") + " 0:01:01.000 NET Hello");

  // With a module or file field the message is plain text, never detokenized.
  capture.Clear();
  const std::string packed = std::string(kMsg) + "Hi" + kModule + "M" + kFile + "f.c";
  std::string with_file = Entry(packed, 12, 2);
  // The field is empty on purpose: its presence alone must keep the packed text, markers included,
  // from being split. No file name is taken from it, so the location column stays blank.
  Delimited(with_file, 8, "");
  std::string with_module = Entry("text", 3, 2);
  Delimited(with_module, 7, "NET");
  // Forcing errors must override the entry's level 2, which would otherwise print at INFO.
  decoder.DecodeAndPrintLogEntry(Span(with_file), true);
  decoder.DecodeAndPrintLogEntry(Span(with_module), false);
  ASSERT_EQ(capture.Entries().size(), 2u);
  EXPECT_EQ(capture.Entries()[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(capture.Entries()[0].text, Padded("") + " 0:00:00.000 " + packed);
  EXPECT_EQ(capture.Entries()[1].text, Padded("") + " 0:00:00.000 NET text");
}

// A binary token may begin with the Base64 prefix '$'; it is still a token.
// A Base64 message of a known token is detokenized as before, and one of an
// unknown token is shown as it came.
TEST(McuLogDecoder, ATokenBeginningWithTheBase64PrefixIsStillAToken) {
  ScopedCapture capture;
  McuLogDecoderAndLogger decoder("MCU", DatabaseWithAPrefixToken());
  // The cases cover the paths for a message starting with '$'. The first finds no Base64 message
  // and succeeds as a binary token, the second is resolved as Base64, and the third fails both
  // lookups and is printed unchanged.
  const struct {
    std::string message;
    std::string shown;
  } cases[] = {
      {std::string("\x24\xA9\x71\x08", 4), Padded("offload_location_service.cc:7") +
                                               " 0:00:00.000 OFLOC Local client init successfully"},
      {"$AQAAAA==", Padded("link.cc:7") + " 0:00:00.000 NET Hello"},
      {"$BQAAAA==", Padded("") + " 0:00:00.000 $BQAAAA=="},
  };
  for (const auto& c : cases) {
    capture.Clear();
    decoder.DecodeAndPrintLogEntry(Span(Entry(c.message, 7)), false);
    ASSERT_EQ(capture.Entries().size(), 1u) << c.shown;
    EXPECT_EQ(capture.Entries()[0].text, c.shown);
  }
}

TEST(McuLogDecoder, PackedMetadata) {
  struct Case {
    std::string text;
    std::string file, module, message;
  };
  const std::string m = kMsg, mod = kModule, f = kFile;
  // The incomplete texts fix what survives: without a file marker the module is lost as well. In
  // the last case "x.txt" has no accepted extension, so the file stays empty while the module and
  // the joined message remain.
  const std::vector<Case> cases = {
      {"no markers", "", "", "no markers"},
      {m + "Hello" + mod + "NET" + f + "src/net/link.cc", "link.cc", "NET", "Hello"},
      {m + "only message", "", "", "only message"},
      {m + "Hi" + mod + "NET", "", "", "Hi"},
      {m + "Hi" + mod + "NET" + f + "a\\b\\c.h", "c.h", "NET", "Hi"},
      // Nested: the inner message's file ends at its extension, the rest of
      // it belongs to the message.
      {m + "outer " + m + "inner" + mod + "APP" + f + "dir/x.cc:5 tail" + mod + "M" + f + "y.cc",
       "x.cc", "APP", "outer inner:5 tail"},
      {m + "outer " + m + "inner" + mod + "APP" + f + "x.txt" + mod + "M", "", "APP",
       "outer inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DecodedMessageInfo info = internal::DecodePackedMetadata(c.text);
    EXPECT_EQ(info.file, c.file);
    EXPECT_EQ(info.module, c.module);
    EXPECT_EQ(info.message, c.message);
  }
  EXPECT_EQ(internal::ExtractFilename("plain"), "plain");
}

TEST(McuLogDecoder, TimestampsKeepFourDigitsOfHours) {
  McuLogDecoderAndLogger decoder("MCU", nullptr);
  EXPECT_EQ(decoder.FormatLogTimestamp(0), "0:00:00.000");
  EXPECT_EQ(decoder.FormatLogTimestamp(3723004), "1:02:03.004");
  EXPECT_EQ(decoder.FormatLogTimestamp(36000000), "10:00:00.000");
  // 12345 hours keep only their last four digits, 2345. The product exceeds 32 bits, hence the
  // int64_t factor.
  EXPECT_EQ(decoder.FormatLogTimestamp(int64_t{12345} * 3600000 + 1), "2345:00:00.001");
}

TEST(McuLogDecoder, StructuredRecords) {
  ScopedCapture capture;
  auto stats = std::shared_ptr<base_stats_helper::BaseStatsHelper>();
  McuLogDecoderAndLogger decoder("MCU", nullptr);

  std::string drop_notice;
  // With only a count, the reason falls back to "unknown reason" and the time to zero.
  VarintField(drop_notice, 6, 3);
  decoder.DecodeAndPrintLogEntry(Span(drop_notice), false);
  EXPECT_EQ(
      capture.Texts("MCU"),
      std::vector<std::string>{Padded(" ") + " 0:00:00.000 Dropped 3 logs due to unknown reason"});

  capture.Clear();
  std::string usage = Entry("hidden");
  // Both entries also carry a message, so an empty "MCU" capture proves that the record suppresses
  // it even when no consumer is set.
  Delimited(usage, 13, "\x08\x01");
  std::string atom = Entry("hidden");
  Delimited(atom, 14, "\x08\x01");
  decoder.DecodeAndPrintLogEntry(Span(usage), false);
  decoder.DecodeAndPrintLogEntry(Span(atom), false);
  EXPECT_TRUE(capture.Texts("MCU").empty());
  EXPECT_TRUE(capture.Contains("Dropped Statsd Atom: no consumer set"));

  capture.Clear();
  vek::structured_log::ApWakeUpTriggerEvent event;
  event.mutable_chre_source()->set_nanoapp_name("steps");
  // A short ID checks the padding to 16 hex digits, and the negative endpoint below checks that
  // the value is printed as signed.
  event.mutable_chre_source()->set_nanoapp_id(0x476f6f67);
  event.mutable_chre_source()->set_message_type(4);
  event.mutable_chre_source()->set_host_endpoint(-2);
  std::string wake = Entry("");
  Delimited(wake, 15, event.SerializeAsString());
  decoder.DecodeAndPrintLogEntry(Span(wake), false);
  EXPECT_EQ(capture.Texts("MCU"),
            std::vector<std::string>{Padded("") +
                                     " 0:00:00.000 CHRE nanoapp steps (ID 0x00000000476f6f67, "
                                     "messageType: 4, hostEndpoint: -2) triggered AP wake up"});
  capture.Clear();
  // The sources share a oneof, so setting the channel source clears the CHRE source and the same
  // event can be reused.
  event.mutable_channel_source()->set_channel_name("sensors");
  event.mutable_channel_source()->set_channel(4);
  wake = Entry("");
  Delimited(wake, 15, event.SerializeAsString());
  decoder.DecodeAndPrintLogEntry(Span(wake), false);
  EXPECT_TRUE(capture.Contains("Pellak channel sensors (4) triggered AP wake up"));
}

TEST(McuLogDecoder, AsynchronousDecoderDecodesQueuedPacketsInOrder) {
  // Declared outside the inner block so that it outlives the decoder and its thread, which print
  // into it.
  ScopedCapture capture;
  {
    McuLogDecoderAndLogger decoder("MCU", nullptr, true);
    // IDs 0 and 1 follow on from each other, so no drop line adds to the two expected texts.
    decoder.Submit(Span(Packet({Entry("a")}, 0)));
    decoder.Submit(Span(Packet({Entry("b")}, 1)));
    // The decoder's destructor leaves queued packets undecoded, so the test waits for both lines
    // before the block ends. The wait is bounded at 2000 rounds of at least 1 ms, after which the
    // size check below fails instead of the test hanging.
    for (int i = 0; i < 2000 && capture.Texts("MCU").size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const auto texts = capture.Texts("MCU");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].back(), 'a');
  EXPECT_EQ(texts[1].back(), 'b');
}

}  // namespace
}  // namespace mcu_supervisord
