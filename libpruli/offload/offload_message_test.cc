// The offload message header: validation, dispatch, sessions, ids, the
// parsed header of the MCU carrier and payload ownership.
#include <gtest/gtest.h>

#include <cstring>

#include "cache/cache.h"
#include "glue/glue_host_bridge.h"
#include "offload/offload_message.h"
#include "offload/testing/offload_test_host.h"

namespace {

using pruli::offload_testing::OffloadTestHost;

// Each test gets a new fixture, and so a new host and a new engine. The tests rely on this: the
// session number is expected to be 1, and the message ids start from the beginning.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = host.NewEngine();
    // Received messages are traced, so that their handling shows.
    glueSetTraceFlags(ctx, 1, 0x1);
  }
  OffloadTestHost host;
  gluecontext* ctx = nullptr;
};

// Builds a header without the engine's writer, so that wrong lengths and versions are possible. A
// field is written only if the length has room for it: 15 bytes hold version and session but no
// type, and 7 bytes stay all zero. The payload length in the first word is always 0 until a test
// changes it.
std::vector<uint8_t> RawHeader(int length, uint32_t version, int type, uint32_t session = 0) {
  std::vector<uint8_t> header(length, 0);
  if (length >= 8) tivro_put32(header.data() + kTivroVersionAt, version);
  if (length >= 12) tivro_put32(header.data() + kTivroSessionAt, session);
  if (length >= 19) header[kTivroTypeAt] = static_cast<uint8_t>(type);
  return header;
}

TEST_F(MessageTest, HeaderValidationTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> header;
    const char* log;
  };
  // Differs from the accepted "pipe form" case only in the marker byte, so the refusal can come
  // from nothing else.
  auto pipe_marked = RawHeader(20, TIVRO_PIPE_VERSION, TIVRO_RESET);
  pipe_marked[kTivroPipeMarkerAt] = 1;
  auto long_payload = RawHeader(20, TIVRO_OFFLOAD_VERSION, TIVRO_RESET);
  // Announces five payload bytes while none are delivered, hence "in header 5 parameter 0" in the
  // log.
  tivro_put32(long_payload.data(), 5);
  // The low half of the version word is a header length: 0x00150014 ends in 0x14, which is 20. A
  // low half of 0x13 (19) is refused as too short, and 0x15 (21) as another version, although that
  // header has 24 bytes. The logged size leaves out the 20 common bytes, so a 28-byte header
  // without payload shows 8.
  const Case cases[] = {
      {"exactly 20 bytes", RawHeader(20, TIVRO_OFFLOAD_VERSION, TIVRO_RESET),
       "<  recv RESET msg size 0"},
      {"specific header", RawHeader(28, TIVRO_OFFLOAD_VERSION, TIVRO_RESET),
       "<  recv RESET msg size 8"},
      {"19 bytes", RawHeader(19, TIVRO_OFFLOAD_VERSION, TIVRO_RESET),
       "Invalid offload message header (length 19 < 20)"},
      {"low half 19", RawHeader(20, 0x00150013, TIVRO_RESET),
       "Invalid offload header length (19 < 20)"},
      {"low half 21", RawHeader(24, 0x00150015, TIVRO_RESET),
       "Offload version mismatch (expected: 0x150014, actual: 0x150015)"},
      {"payload length", long_payload,
       "Payload length error (in header 5 parameter 0): Offload failed."},
      {"pipe form marked", pipe_marked, "Received message is not a Tivro message"},
      {"pipe form short", RawHeader(15, TIVRO_PIPE_VERSION, 0),
       "Invalid Ostel message received (length 15 < 16)"},
      {"pipe version", RawHeader(20, 0x0014008D, TIVRO_RESET),
       "Pipe version mismatch (expected: 0x14008c, actual: 0x14008d)"},
      {"pipe form", RawHeader(20, TIVRO_PIPE_VERSION, TIVRO_RESET), "<  recv RESET msg size 0"},
      {"unknown version", RawHeader(20, 0x00160014, TIVRO_RESET),
       "Unknown Ostel message version 0x160014"},
      {"7 bytes", RawHeader(7, 0, 0), "Invalid Ostel message received"},
      {"type 47", RawHeader(20, TIVRO_OFFLOAD_VERSION, 47), "Unsupported message type (47)"},
      {"type 3", RawHeader(20, TIVRO_OFFLOAD_VERSION, TIVRO_VIEW_PUSH),
       "Unsupported message type (3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Refused and accepted headers both return 0, so only the log tells them apart. It is cleared
    // for each case, or a line from an earlier one could satisfy the check.
    host.engine_host().log().Clear();
    EXPECT_EQ(host.Deliver(ctx, c.header), 0);
    EXPECT_TRUE(host.Logged(c.log));
  }
}

TEST_F(MessageTest, DispatchResults) {
  tivro_message_record record{};
  // Starts at a value the callback does not report, so that the 0 below proves it was written.
  int kept = -1;
  record.type = TIVRO_RESET;
  EXPECT_EQ(tivro_message_callback(ctx, &record, nullptr, 0, nullptr, 0, &kept), 0);
  EXPECT_EQ(kept, 0);
  // The callback is called directly here, without the header checks. These types all give 95,
  // among them 3, which has a name of its own, and 255, the largest value the type byte can hold.
  for (int type : {0, 3, 4, 17, 26, 27, 28, 30, 32, 38, 47, 255}) {
    record.type = static_cast<uint8_t>(type);
    EXPECT_EQ(tivro_message_callback(ctx, &record, nullptr, 0, nullptr, 0, &kept), 95) << type;
  }
  EXPECT_EQ(tivro_message_callback(ctx, nullptr, nullptr, 0, nullptr, 0, &kept), 22);
  EXPECT_TRUE(host.Logged("Illegal or missing parameter for Tivro message callback"));
}

TEST_F(MessageTest, StaleSessionIsDroppedAndSessionZeroPasses) {
  auto stale = RawHeader(20, TIVRO_OFFLOAD_VERSION, TIVRO_RESET, 7);
  EXPECT_EQ(host.Deliver(ctx, stale), 0);
  EXPECT_TRUE(
      host.Logged("Dropping message with session number mismatch (expected: 1, actual: 7, type: "
                  "RESET)"));
  // Has to be checked before the second delivery, because the log is not cleared in between and
  // that delivery adds the very line that must be missing here.
  EXPECT_FALSE(host.Logged("<  recv RESET"));
  EXPECT_EQ(host.Deliver(ctx, RawHeader(20, TIVRO_OFFLOAD_VERSION, TIVRO_RESET, 0)), 0);
  EXPECT_TRUE(host.Logged("<  recv RESET"));
}

TEST_F(MessageTest, NamesAndIds) {
  EXPECT_STREQ(message_to_string_implementation(0), "STREAM PIPE MSG");
  EXPECT_STREQ(message_to_string_implementation(21), "READY TO INTERACTIVE MODE");
  EXPECT_STREQ(message_to_string_implementation(46), "RESET");
  for (int type : {27, 28, 38, 47, -1})
    EXPECT_STREQ(message_to_string_implementation(type), "(missing dbg string)");
  uint16_t id = 0;
  // 65535 calls run through the ids 1 to 0xFFFF. The next call gives 1 again, so 0 is left out
  // when the counter wraps.
  for (int i = 0; i < 0xFFFF; ++i) {
    id = get_tivro_message_id(ctx);
    ASSERT_NE(id, 0);
  }
  EXPECT_EQ(id, 0xFFFF);
  EXPECT_EQ(get_tivro_message_id(ctx), 1);
}

TEST_F(MessageTest, HeaderIsWrittenLittleEndian) {
  uint8_t header[kTivroHeaderBufferSize];
  // Filled with a value other than zero, so that each zero in `expected` must have been written by
  // the header writer.
  memset(header, 0xAA, sizeof(header));
  ASSERT_EQ(build_tivro_message_header(ctx, header, sizeof(header), TIVRO_ATTRIBUTE_PUSH, 0x1234),
            20);
  // Read in order: payload length 0, version 0x00150014, session 1, four zero bytes, message id
  // 0x1234 as 34 12, type 35 at offset 18, and a zero.
  const uint8_t expected[20] = {0, 0, 0, 0, 0x14, 0, 0x15, 0,    1,  0,
                                0, 0, 0, 0, 0,    0, 0x34, 0x12, 35, 0};
  EXPECT_EQ(memcmp(header, expected, 20), 0);
  EXPECT_EQ(get_message_specific_header_ptr(header, 20), header + 20);
  EXPECT_EQ(get_message_specific_header_ptr(header, 19), nullptr);
  EXPECT_EQ(build_tivro_message_header(ctx, header, 19, 1, 0), -1);
  uint8_t payload[3] = {1, 2, 3};
  ASSERT_EQ(send_tivro_header_and_data(ctx, header, 20, payload, 3, 0x1234, TIVRO_ATTRIBUTE_PUSH),
            0);
  // The send function puts the payload length into the first word, which was still 0 after the
  // header was built.
  EXPECT_EQ(tivro_get32(host.sent.back().header.data()), 3u);
}

// A host that takes fewer bytes than offered (or refuses) makes the writer
// fail: the failure is returned, not swallowed.
TEST_F(MessageTest, SendFailuresReachTheWriter) {
  uint8_t header[kTivroHeaderBufferSize] = {};
  ASSERT_EQ(build_tivro_message_header(ctx, header, sizeof(header), TIVRO_RESET, 0), 20);
  host.override_send = true;
  // The message is 20 bytes long, so 20 is the only answer that counts as success. Any other comes
  // back unchanged, also 22, which is more than was offered.
  for (int answer : {5, 22, 32, -1}) {
    host.send_result = answer;
    EXPECT_EQ(send_tivro_header_and_data(ctx, header, 20, nullptr, 0, 0, TIVRO_RESET), answer);
  }
  host.send_result = 20;
  EXPECT_EQ(send_tivro_header_and_data(ctx, header, 20, nullptr, 0, 0, TIVRO_RESET), 0);
  // A header of 19 bytes gives 22, although the host would still answer 20.
  EXPECT_EQ(send_tivro_header_and_data(ctx, header, 19, nullptr, 0, 0, TIVRO_RESET), 22);
  EXPECT_TRUE(host.Logged("Pipe send failed"));
}

TEST(OffloadMessageHeaderTest, ParsesBothFormsAndNamesThePayloadKind) {
  auto buffer = RawHeader(20, TIVRO_OFFLOAD_VERSION, TIVRO_CACHE_BUFFER, 9);
  tivro_put32(buffer.data(), 300);
  tivro_put16(buffer.data() + kTivroMessageIdAt, 77);
  tivro::OffloadMessageHeader header(buffer.data(), 20);
  EXPECT_TRUE(header.valid());
  EXPECT_EQ(header.sessionNumber(), 9u);
  EXPECT_EQ(header.messageId(), 77);
  EXPECT_TRUE(header.isValid(300));
  EXPECT_FALSE(header.isValid(299));
  // The same kind, 5, is passed to glueAllocMemory in StoredCacheBufferIsKept for a payload the
  // engine is to keep.
  EXPECT_EQ(header.getPayloadAllocatorType(), 5);

  auto pipe = RawHeader(20, TIVRO_PIPE_VERSION, TIVRO_RESET, 9);
  tivro::OffloadMessageHeader pipe_header(pipe.data(), 20);
  EXPECT_TRUE(pipe_header.isValid(0));
  // The bytes were built with session 9, but a header in pipe form reports 0.
  EXPECT_EQ(pipe_header.sessionNumber(), 0u);
  EXPECT_EQ(pipe_header.getPayloadAllocatorType(), std::nullopt);

  pipe[kTivroPipeMarkerAt] = 1;
  EXPECT_FALSE(tivro::OffloadMessageHeader(pipe.data(), 20).valid());
  EXPECT_FALSE(tivro::OffloadMessageHeader(buffer.data(), 19).valid());
  EXPECT_FALSE(tivro::OffloadMessageHeader(RawHeader(20, 0x00150015, 0).data(), 20).valid());
  EXPECT_FALSE(tivro::OffloadMessageHeader(nullptr, 20).valid());
  // Four to seven bytes hold no version word: refused without reading past
  // the buffer.
  std::vector<uint8_t> four(buffer.begin(), buffer.begin() + 4);
  EXPECT_FALSE(tivro::OffloadMessageHeader(four.data(), 4).valid());
}

// The low-power engine stores a CACHE BUFFER that a waiting file expects and
// keeps the buffer; the high-power engine never does.
TEST_F(MessageTest, StoredCacheBufferIsKept) {
  gluecontext* lopower = host.NewEngine(true);
  cachecontext* cache = host.Cache(lopower);
  ASSERT_NE(cache, nullptr);
  cachefile* file = create_cache_entry(cache, "/assets/a.png");
  ASSERT_NE(file, nullptr);
  // These settings make the file match the message: id 77, waiting, and 16 bytes allocated.
  set_cache_message_id(file, 77);
  set_cache_file_waiting(file, 1);
  cache_set32(file, kCacheAllocatedAt, 16);

  auto header = host.Header(lopower, TIVRO_CACHE_BUFFER, 77, 4);
  // The size is stated twice: in the specific header, directly behind the 20 common bytes, and as
  // the payload length in the first word. Both have to be 16 here.
  tivro_put32(header.data() + kTivroHeaderSize, 16);
  tivro_put32(header.data(), 16);
  // The high-power engine refuses assets: the buffer stays the caller's.
  std::vector<uint8_t> data(16, 0x42);
  auto hipower_header = host.Header(ctx, TIVRO_CACHE_BUFFER, 77, 4);
  tivro_put32(hipower_header.data() + kTivroHeaderSize, 16);
  tivro_put32(hipower_header.data(), 16);
  EXPECT_EQ(host.Deliver(ctx, hipower_header, data), 0);
  EXPECT_TRUE(host.Logged("CACHE BUFFER dropped: this engine takes no assets from the peer"));
  // Allocated from the engine's memory and not held in a vector, because the engine keeps this
  // buffer when it accepts it.
  auto* payload = static_cast<uint8_t*>(glueAllocMemory(lopower, 5, 16));
  memset(payload, 0x42, 16);
  // The callback is called directly, so that the test knows the payload's address and can compare
  // it with the file's buffer. A result of 1 means the engine has taken the payload, and the test
  // must not free it.
  EXPECT_EQ(offload_message_callback(lopower, header.data(), static_cast<int>(header.size()),
                                     payload, 16),
            1);
  EXPECT_EQ(get_cache_buffer(file), payload);
  EXPECT_EQ(get_cache_waiting(file), 0);
  // A second buffer for the same id finds no waiting file.
  std::vector<uint8_t> again(16, 0);
  // Storing the first buffer ended the waiting state, so the same header now returns 0 and the
  // payload stays with the caller.
  EXPECT_EQ(host.Deliver(lopower, header, again), 0);
}

}  // namespace
