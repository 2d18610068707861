// The writers to the peer engine and the handlers of what it sends, run
// engine to engine: what one engine sends is delivered to the other.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cache/cache_timed.h"
#include "glue/glue_host_bridge.h"
#include "offload/lopower_fsm.h"
#include "offload/lopower_messages.h"
#include "offload/offload_debug_flags.h"
#include "offload/offload_fsm.h"
#include "offload/testing/offload_test_host.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "view/view_state.h"

namespace {

using pruli::offload_testing::OffloadTestHost;
using pruli::offload_testing::SentMessage;

class LopowerMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hipower = host.NewEngine();
    lopower = host.NewEngine(true);
    // The low-power engine has its view and takes the assets it asks for.
    offload_fsm_set_state(offload_get_context(lopower), LOPOWER_STATE_RECEIVING_ASSETS);
  }
  std::vector<int> SentTypes() const {
    std::vector<int> types;
    for (const SentMessage& m : host.sent) types.push_back(m.type());
    return types;
  }
  uint32_t SpecificWord(const SentMessage& m, int at = 0) const {
    return tivro_get32(m.header.data() + kTivroHeaderSize + at);
  }
  // A message for `to` with this specific header and payload (the payload
  // length in the common header).
  int Deliver(gluecontext* to, int type, const std::vector<uint8_t>& specific,
              std::vector<uint8_t> payload = {}, int id = 0) {
    auto header = host.Header(to, type, id, static_cast<int>(specific.size()));
    std::memcpy(header.data() + kTivroHeaderSize, specific.data(), specific.size());
    tivro_put32(header.data(), static_cast<uint32_t>(payload.size()));
    return host.Deliver(to, header, std::move(payload));
  }
  // Hands a sent message to the other engine, as the carrier does.
  int Forward(gluecontext* to, const SentMessage& m) {
    std::vector<uint8_t> header = m.header;
    tivro_put32(header.data() + kTivroSessionAt, 0);
    return host.Deliver(to, header, m.payload);
  }
  static std::vector<uint8_t> Word(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    tivro_put32(bytes.data(), value);
    return bytes;
  }
  static std::vector<uint8_t> Text(const std::string& text) {
    return std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1);
  }
  static trove_value_block U32(uint32_t value) {
    trove_value_block block{};
    tivro_put32(block.value, value);
    block.type = kTroveU32;
    return block;
  }

  OffloadTestHost host;
  gluecontext* hipower = nullptr;
  gluecontext* lopower = nullptr;
};

TEST_F(LopowerMessagesTest, TroveValuesTravelSixteenToAPushAndArriveAtThePeer) {
  trove* store = host.Trove(hipower);
  register_trove_value(store, "a.undefined", nullptr, nullptr);
  for (int i = 0; i < 17; ++i) {
    trove_value_block block = U32(100 + i);
    ASSERT_EQ(set_trove_value(store, ("v" + std::to_string(i)).c_str(), &block, 0, nullptr), 0);
  }
  ASSERT_EQ(trove_push(hipower), 0);
  ASSERT_EQ(SentTypes(), (std::vector<int>{TIVRO_TROVE_PUSH, TIVRO_TROVE_PUSH}));
  EXPECT_EQ(host.sent[0].payload.size(), 1344u);
  EXPECT_EQ(SpecificWord(host.sent[0]), 1344u);
  EXPECT_EQ(host.sent[1].payload.size(), 84u);
  EXPECT_NE(host.sent[0].id(), host.sent[1].id());

  trove* peer = host.Trove(lopower);
  for (const SentMessage& m : host.sent) EXPECT_EQ(Forward(lopower, m), 0);
  EXPECT_EQ(get_trove_value_count(peer), 17);
  trove_value_block got{};
  ASSERT_EQ(get_trove_value(peer, "v16", &got), 0);
  EXPECT_EQ(tivro_get32(got.value), 116u);
  EXPECT_NE(get_trove_value(peer, "a.undefined", &got), 0);
}

TEST_F(LopowerMessagesTest, MalformedTrovePushesAreRefused) {
  host.Trove(lopower);
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    const char* log;
  };
  std::vector<uint8_t> unterminated(84, 'x');
  std::vector<uint8_t> empty_name(84, 0);
  empty_name[kTroveNameSize + 16] = kTroveU32;
  const Case cases[] = {
      {"85 bytes", std::vector<uint8_t>(85, 'a'), "Data size does not match"},
      {"empty name", empty_name, "Empty trove entry name"},
      {"unterminated name", unterminated, "Trove entry name is not null terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.engine_host().log().Clear();
    tivro_message_record record{0, 0, 1, TIVRO_TROVE_PUSH, 0};
    std::vector<uint8_t> msh = Word(static_cast<uint32_t>(c.payload.size()));
    std::vector<uint8_t> payload = c.payload;
    EXPECT_EQ(trove_push_callback(lopower, &record, msh.data(), 4, payload.data(),
                                  static_cast<int>(payload.size())),
              22);
    EXPECT_TRUE(host.Logged(c.log));
    EXPECT_TRUE(host.Logged("Invalid trove entry"));
  }
  EXPECT_EQ(get_trove_value_count(host.Trove(lopower)), 0);
}

// The start push in its order, with every list present, and the lists
// rebuilt by the peer.
TEST_F(LopowerMessagesTest, OffloadStartPushInOrderAndListsRebuiltByThePeer) {
  const glue_custom_color colors[] = {{0x00112233, "brand"}, {0x00FF0000, "alarm"}};
  ASSERT_EQ(glueSetCustomColors(hipower, colors, 2, 0), 0);
  const glue_custom_event events[] = {{224, "tap"}};
  ASSERT_EQ(glueSetCustomEvents(hipower, events, 1), 0);
  const glue_locale_text texts[] = {{"hello", "Hallo"}, {"bye", "Tschuess"}};
  ASSERT_EQ(glueSetLocaleTexts(hipower, texts, 2), 0);
  trove_value_block block = U32(7);
  set_trove_value(host.Trove(hipower), "steps", &block, 0, nullptr);

  ASSERT_EQ(offload_utils_send_offload_data(hipower), 0);
  EXPECT_EQ(SentTypes(),
            (std::vector<int>{TIVRO_INIT_APP, TIVRO_TIME_SYNC, TIVRO_COLOR_LIST, TIVRO_TEXT_BLOB,
                              TIVRO_EVENT_LIST, TIVRO_LOCALE_LIST, TIVRO_SETTINGS_PUSH,
                              TIVRO_TROVE_PUSH, TIVRO_VIEW_OPERATION, TIVRO_BLOB_SEND,
                              TIVRO_BLOB_SEND, TIVRO_VIEW_OPERATION}));
  const SentMessage& color_list = host.sent[2];
  // {key, NUL, u32} per entry and a final NUL.
  EXPECT_EQ(SpecificWord(color_list), (5u + 5u) + (5u + 5u) + 1u);
  EXPECT_EQ(tivro_get16(color_list.header.data() + kTivroHeaderSize + 4), 2);

  host.Trove(lopower);
  for (size_t i = 2; i < host.sent.size(); ++i) EXPECT_EQ(Forward(lopower, host.sent[i]), 0);
  const glue_custom_color* got_colors = nullptr;
  int count = 0;
  ASSERT_EQ(glueGetCustomColors(lopower, &got_colors, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(got_colors[1].name, "alarm");
  EXPECT_EQ(got_colors[1].color, 0x00FF0000u);
  EXPECT_STREQ(glueGetLocaleString(lopower, "hello", 5), "Hallo");
  const glue_custom_event* got_events = nullptr;
  ASSERT_EQ(glueGetEventList(lopower, &got_events, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(got_events[0].id, 224);
}

TEST_F(LopowerMessagesTest, ListsWithABadCountOrAnEntryPastTheEndAreRefused) {
  // "k" NUL and a 4-byte value: 6 bytes, room for one entry.
  std::vector<uint8_t> one = {'k', 0, 1, 0, 0, 0};
  auto list_header = [](uint32_t size, uint16_t count) {
    std::vector<uint8_t> msh(6);
    tivro_put32(msh.data(), size);
    tivro_put16(msh.data() + 4, count);
    return msh;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> msh;
    std::vector<uint8_t> payload;
  };
  const Case cases[] = {
      {"count 0", list_header(6, 0), one},
      {"count above size / 6", list_header(6, 2), one},
      {"size past the payload", list_header(12, 1), one},
      {"value past the end", list_header(6, 1), {'k', 'e', 'y', 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tivro_message_record record{0, 0, 3, TIVRO_COLOR_LIST, 0};
    std::vector<uint8_t> payload = c.payload;
    EXPECT_EQ(color_list_callback(lopower, &record, c.msh.data(), 6, payload.data(),
                                  static_cast<int>(payload.size())),
              22);
  }
  const glue_custom_color* colors = nullptr;
  int count = -1;
  glueGetCustomColors(lopower, &colors, &count);
  EXPECT_EQ(count, 0);
}

TEST_F(LopowerMessagesTest, AssetRequestForAMissingPathIsAnsweredWithFileNotFound) {
  host.Cache(hipower);
  offload_context* offload = offload_get_context(hipower);
  for (bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "force_file_not_found_error" : "missing");
    host.sent.clear();
    if (forced) offload->debug_flags |= kForceFileNotFoundError;
    ASSERT_EQ(lopower_fetch_resource(lopower, "faces/missing.png", 0x80000000u), 0);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].type(), TIVRO_ASSET_REQUEST);
    EXPECT_EQ(Forward(hipower, host.sent[0]), 0);
    ASSERT_EQ(host.sent.size(), 2u);
    const SentMessage& answer = host.sent[1];
    EXPECT_EQ(answer.type(), TIVRO_FILE_NOT_FOUND);
    EXPECT_EQ(SpecificWord(answer), 18u);
    EXPECT_EQ(answer.payload, Text("faces/missing.png"));
  }
}

// A timed file goes item by item and TIMED ASSET FINISH makes the peer's
// records one timed file again, its items' sizes counted once.
TEST_F(LopowerMessagesTest, TimedFilesTravelItemByItemAndAreJoinedAgain) {
  cachecontext* source = host.Cache(hipower);
  cachecontext* target = host.Cache(lopower);
  const char* path = "faces/hours.bin";
  const uint32_t hash = pruli_hash(path, static_cast<int>(std::strlen(path)));
  std::vector<uint8_t> early(64, 0x11), late(128, 0x22);
  const uint32_t kFormat = 0x208888;
  ASSERT_EQ(
      load_cache_timed_texture(source, path, 0, 0x7FFFFFFF, kFormat, 4, 4, 16, 64, early.data()),
      0);
  ASSERT_EQ(load_cache_timed_texture(source, path, 0x80000000u, 0xFFFFFFFEu, kFormat, 4, 8, 16, 128,
                                     late.data()),
            0);
  // The engine's own joining makes the timed file to answer from.
  std::vector<uint8_t> finish(8);
  tivro_put32(finish.data(), kTimedFlagTextures);
  tivro_put32(finish.data() + 4, hash);
  ASSERT_EQ(Deliver(hipower, TIVRO_TIMED_ASSET_FINISH, finish), 0);
  cachefile* joined = find_cache_file(source, path);
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(get_timed_cache_item_count(joined), 2);
  // The joined file spans its items' windows.
  EXPECT_EQ(get_cache_begin(joined), 0u);
  EXPECT_EQ(get_cache_end(joined), 0xFFFFFFFEu);

  host.sent.clear();
  ASSERT_EQ(lopower_fetch_resource(lopower, path, 0x80000000u), 0);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(Forward(hipower, host.sent[0]), 0);
  std::vector<int> types = SentTypes();
  types.erase(types.begin());
  EXPECT_EQ(types, (std::vector<int>{TIVRO_ASSET_PUSH, TIVRO_CACHE_HEADER, TIVRO_CACHE_BUFFER,
                                     TIVRO_TIMED_ASSET_PUSH, TIVRO_CACHE_HEADER, TIVRO_CACHE_BUFFER,
                                     TIVRO_TIMED_ASSET_FINISH}));
  const int32_t before = get_cache_total(target);
  for (size_t i = 1; i < host.sent.size(); ++i) {
    EXPECT_GE(Forward(lopower, host.sent[i]), 0) << host.sent[i].type();
  }
  cachefile* received = find_cache_file(target, path);
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(cache_get32(received, kCacheFormatAt), static_cast<uint32_t>(kCacheTypeTimed));
  EXPECT_EQ(get_timed_cache_item_count(received), 2);
  int holding = 0;
  for (int i = 1; i < get_cache_count(target); ++i) {
    holding += get_cache_hash(get_cache_file(target, i)) == hash ? 1 : 0;
  }
  EXPECT_EQ(holding, 1);
  EXPECT_EQ(get_cache_total(target) - before, get_cache_item_total_size(received));
}

// A plain file of a timed set (not yet joined) goes first, then the other
// versions whose windows have not ended before its own starts, as timed files.
TEST_F(LopowerMessagesTest, APlainFileOfATimedSetIsFollowedByItsLaterVersions) {
  cachecontext* source = host.Cache(hipower);
  const char* path = "faces/minutes.bin";
  const uint32_t kFormat = 0x208888;
  std::vector<uint8_t> now(64, 0x11), stale(64, 0x33), later(128, 0x22);
  ASSERT_EQ(
      load_cache_timed_texture(source, path, 0x1000, 0x7FFFFFFF, kFormat, 4, 4, 16, 64, now.data()),
      0);
  ASSERT_EQ(load_cache_timed_texture(source, path, 0, 0xFFF, kFormat, 4, 4, 16, 64, stale.data()),
            0);
  ASSERT_EQ(load_cache_timed_texture(source, path, 0x80000000u, 0xFFFFFFFEu, kFormat, 4, 8, 16, 128,
                                     later.data()),
            0);
  cachefile* first = find_cache_file(source, path);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(get_cache_begin(first), 0x1000u);
  host.sent.clear();
  ASSERT_EQ(lopower_fetch_resource(lopower, path, 0x80000000u), 0);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(Forward(hipower, host.sent[0]), 0);
  std::vector<int> types = SentTypes();
  types.erase(types.begin());
  EXPECT_EQ(types,
            (std::vector<int>{TIVRO_ASSET_PUSH, TIVRO_CACHE_HEADER, TIVRO_CACHE_BUFFER,
                              TIVRO_TIMED_ASSET_PUSH, TIVRO_CACHE_HEADER, TIVRO_CACHE_BUFFER}));
  // Every record is closed again.
  for (int i = 1; i < get_cache_count(source); ++i) {
    EXPECT_EQ(get_cache_open(get_cache_file(source, i)), 0) << i;
  }
}

// A timed file of texts is answered with one text list: a {0, start, end}
// record per item, then the texts, each ending in NUL.
TEST_F(LopowerMessagesTest, TimedTextsAreJoinedIntoOneTextList) {
  cachecontext* source = host.Cache(hipower);
  const char* path = "faces/agenda.txt";
  const uint32_t hash = pruli_hash(path, static_cast<int>(std::strlen(path)));
  struct Version {
    const char* text;
    uint32_t begin, end;
  };
  // The second text's last byte is not NUL: the list makes it one.
  const Version versions[] = {{"late", 0x80000000u, 0xFFFFFFFEu}, {"earlyX", 0, 0x7FFFFFFF}};
  for (const Version& v : versions) {
    cachefile* file = create_cache_entry(source, path);
    ASSERT_NE(file, nullptr);
    const int size = static_cast<int>(std::strlen(v.text)) + (v.text[0] == 'l' ? 1 : 0);
    void* data = glueAllocMemory(hipower, 5, size);
    std::memcpy(data, v.text, static_cast<size_t>(size));
    set_cache_raw_buffer(file, data);
    cache_set32(file, kCacheLengthAt, static_cast<uint32_t>(size));
    cache_set32(file, kCacheAllocatedAt, static_cast<uint32_t>(size));
    cache_set32(file, kCacheFormatAt, kCacheTypeText);
    cache_set32(file, kCacheBeginAt, v.begin);
    cache_set32(file, kCacheEndAt, v.end);
    set_cache_file_waiting(file, 0);
  }
  std::vector<uint8_t> finish(8);
  tivro_put32(finish.data(), kTimedFlagTexts);
  tivro_put32(finish.data() + 4, hash);
  ASSERT_EQ(Deliver(hipower, TIVRO_TIMED_ASSET_FINISH, finish), 0);
  cachefile* joined = find_cache_file(source, path);
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(get_timed_cache_item_count(joined), 2);

  host.sent.clear();
  ASSERT_EQ(lopower_fetch_resource(lopower, path, 0x80000000u), 0);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(Forward(hipower, host.sent[0]), 0);
  std::vector<int> types = SentTypes();
  types.erase(types.begin());
  ASSERT_EQ(types, (std::vector<int>{TIVRO_ASSET_PUSH, TIVRO_CACHE_HEADER, TIVRO_CACHE_BUFFER}));
  std::vector<uint8_t> expected(24);
  for (int i = 0; i < 2; ++i) {
    cachefile item{};
    ASSERT_EQ(get_timed_cache_file_at_index(joined, &item, i), 0);
    tivro_put32(expected.data() + 12 * i + 4, get_cache_begin(&item));
    tivro_put32(expected.data() + 12 * i + 8, get_cache_end(&item));
    const auto* text = static_cast<const uint8_t*>(get_cache_buffer(&item));
    expected.insert(expected.end(), text, text + get_cache_length(&item));
    expected.back() = 0;
  }
  EXPECT_EQ(host.sent[3].payload, expected);
  const std::vector<uint8_t>& header = host.sent[2].payload;
  ASSERT_EQ(header.size(), static_cast<size_t>(kCacheRecordSize));
  EXPECT_EQ(tivro_get32(header.data() + kCacheFormatAt), static_cast<uint32_t>(kCacheTypeText));
  EXPECT_EQ(header[kCacheItemCountAt], 2);
  EXPECT_EQ(tivro_get32(header.data() + kCacheLengthAt), expected.size());
  // The peer keeps it as the text list the text elements read.
  for (size_t i = 1; i < host.sent.size(); ++i) {
    EXPECT_GE(Forward(lopower, host.sent[i]), 0) << host.sent[i].type();
  }
  cachefile* received = find_cache_file(host.Cache(lopower), path);
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(get_cache_format(received), static_cast<uint32_t>(kCacheTypeText));
  EXPECT_EQ(received->bytes[kCacheItemCountAt], 2);
  EXPECT_EQ(get_cache_open(joined), 0);
}

TEST_F(LopowerMessagesTest, TimedAssetMessagesAreChecked) {
  host.Cache(lopower);
  // A path that does not end within its length.
  std::vector<uint8_t> push(16, 0);
  tivro_put32(push.data(), 5);
  EXPECT_EQ(Deliver(lopower, TIVRO_TIMED_ASSET_PUSH, push, {'a', '.', 'b', 'i', 'n'}, 9), 0);
  EXPECT_TRUE(host.Logged("Header data does not fit into one Tivro message"));
  // Too short specific headers.
  host.engine_host().log().Clear();
  EXPECT_EQ(Deliver(lopower, TIVRO_TIMED_ASSET_PUSH, std::vector<uint8_t>(12, 0)), 0);
  EXPECT_EQ(Deliver(lopower, TIVRO_TIMED_ASSET_FINISH, std::vector<uint8_t>(4, 0)), 0);
  EXPECT_TRUE(host.Logged("Error 22 during tivro message type (31) handling"));
  EXPECT_TRUE(host.Logged("Error 22 during tivro message type (34) handling"));
}

// Every path or text the peer names must have arrived and end in NUL within
// its stated length; nothing is looked up, answered or logged from it else.
TEST_F(LopowerMessagesTest, PeerPathsMustEndInNulWithinTheirLength) {
  host.Cache(hipower);
  host.Cache(lopower);
  const std::vector<uint8_t> unterminated = {'a', '.', 'p', 'n', 'g'};
  struct Case {
    int type;
    int specific;
  };
  for (const Case& c :
       {Case{TIVRO_ASSET_REQUEST, 16}, Case{TIVRO_ASSET_PUSH, 4}, Case{TIVRO_ASSET_KEEP, 12},
        Case{TIVRO_ASSET_DISCARD, 4}, Case{TIVRO_FILE_NOT_FOUND, 4}}) {
    SCOPED_TRACE(message_to_string_implementation(c.type));
    for (uint32_t stated : {5u, 6u}) {
      gluecontext* to = c.type == TIVRO_ASSET_REQUEST ? hipower : lopower;
      tivro_message_record record{0, 0, 9, static_cast<uint8_t>(c.type), 0};
      std::vector<uint8_t> msh(c.specific, 0);
      tivro_put32(msh.data(), stated);
      std::vector<uint8_t> payload = unterminated;
      host.sent.clear();
      host.engine_host().log().Clear();
      EXPECT_EQ(tivro_message_handler_of(c.type)(to, &record, msh.data(), c.specific,
                                                 payload.data(), static_cast<int>(payload.size())),
                22)
          << stated;
      EXPECT_TRUE(host.Logged("Header data does not fit into one Tivro message"));
      EXPECT_TRUE(host.sent.empty());
    }
  }
}

TEST_F(LopowerMessagesTest, RemoteShellCommandLongerThanItsPayloadIsRefused) {
  tivro_message_record record{0, 0, 4, TIVRO_REMOTE_SHELL_CMD, 0};
  std::vector<uint8_t> msh = Word(64);
  std::vector<uint8_t> payload(8, 0);
  EXPECT_EQ(remote_shell_command_callback(lopower, &record, msh.data(), 4, payload.data(), 8), 22);
  EXPECT_TRUE(host.Logged("Header data does not fit into one Tivro message"));
}

// 30 MiB in the cache and a header announcing 20 MiB: one release frees the
// old file and the new one fits; the next overflow of the same offload goes
// to the memory recovery at once.
TEST_F(LopowerMessagesTest, CacheThresholdReleasesOnceThenRecoversMemory) {
  cachecontext* cache = host.Cache(lopower);
  cachefile* old_file = create_cache_entry(cache, "old.png");
  ASSERT_NE(old_file, nullptr);
  set_cache_raw_buffer(old_file, glueAllocMemory(lopower, 5, 16));
  cache_set32(old_file, kCacheLengthAt, 16);
  cache_set32(old_file, kCacheAllocatedAt, 30 << 20);
  add_cache_total(cache, 30 << 20);
  auto header_for = [&](const char* path, int id, int32_t size) {
    cachefile* file = create_cache_entry(cache, path);
    set_cache_message_id(file, static_cast<uint16_t>(id));
    set_cache_file_waiting(file, 1);
    std::vector<uint8_t> record(kCacheRecordSize, 0);
    tivro_put32(record.data() + kCacheLengthAt, static_cast<uint32_t>(size));
    tivro_put32(record.data() + kCacheAllocatedAt, static_cast<uint32_t>(size));
    tivro_put32(record.data() + kCacheFormatAt, kCacheTypePng);
    return Deliver(lopower, TIVRO_CACHE_HEADER, Word(kCacheRecordSize), record, id);
  };
  EXPECT_EQ(header_for("new.png", 21, 20 << 20), 0);
  EXPECT_TRUE(host.Logged("Cache threshold exceeded"));
  EXPECT_EQ(get_cache_total(cache), 0);
  EXPECT_NE(glueGetLopowerState(lopower, kLopowerCacheReleaseTried), 0u);
  EXPECT_EQ(glueGetLopowerState(lopower, kLopowerMemoryRecoveryTried), 0u);

  EXPECT_EQ(header_for("big.png", 22, 46 << 20), 0);
  EXPECT_TRUE(host.Logged("Tried releasing cache memory due to threshold already."));
  EXPECT_NE(glueGetLopowerState(lopower, kLopowerMemoryRecoveryTried), 0u);
}

// After the release the topmost visible view opens its files again: the
// image that went is looked for anew.
TEST_F(LopowerMessagesTest, AReleaseLooksForTheTopmostViewsImagesAgain) {
  glueLockMultithreadingMutex(lopower);
  auto* view = static_cast<svgml*>(glueGetSVGML(lopower));
  while (view->next != nullptr) view = view->next;
  view->state_flags |= SVGML_STATE_READING;
  update_svgml_state(view);
  uint32_t root = append_xml_elem_to_svgml_buffer(view, 0, SVGML_TYPE_SVG);
  ASSERT_NE(root, 0u);
  get_svgelem(view, root, nullptr)->number = view->next_element_number++;
  uint32_t image = append_xml_elem_to_svgml_buffer(view, root, parse_xml_elem_tag_type("image", 5));
  ASSERT_NE(image, 0u);
  get_svgelem(view, image, nullptr)->number = view->next_element_number++;
  uint32_t href = create_xml_elem_attribute_handle_from_string(view, image, "href", 4);
  ASSERT_EQ(parse_and_set_xml_elem_attribute(view, image, href, "old.png", 7), 0);
  view->state_flags &= ~SVGML_STATE_READING;
  update_svgml_state(view);
  glueUnlockMultithreadingMutex(lopower);
  ASSERT_EQ(find_topmost_visible_svgml(static_cast<svgml*>(glueGetSVGML(lopower))), view);

  cachecontext* cache = host.Cache(lopower);
  cachefile* old_file = create_cache_entry(cache, "old.png");
  ASSERT_NE(old_file, nullptr);
  set_cache_raw_buffer(old_file, glueAllocMemory(lopower, 5, 16));
  cache_set32(old_file, kCacheLengthAt, 16);
  cache_set32(old_file, kCacheAllocatedAt, 30 << 20);
  add_cache_total(cache, 30 << 20);
  cachefile* file = create_cache_entry(cache, "new.png");
  set_cache_message_id(file, 21);
  set_cache_file_waiting(file, 1);
  std::vector<uint8_t> record(kCacheRecordSize, 0);
  tivro_put32(record.data() + kCacheLengthAt, 20u << 20);
  tivro_put32(record.data() + kCacheAllocatedAt, 20u << 20);
  tivro_put32(record.data() + kCacheFormatAt, kCacheTypePng);
  host.engine_host().log().Clear();
  EXPECT_EQ(Deliver(lopower, TIVRO_CACHE_HEADER, Word(kCacheRecordSize), record, 21), 0);
  EXPECT_EQ(get_cache_total(cache), 0);
  // The released image is asked for again from the peer: its record holds
  // no data and waits for the answer.
  cachefile* asked = find_cache_file(cache, "old.png");
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(get_cache_buffer(asked), nullptr);
  EXPECT_EQ(get_cache_waiting(asked), 1);
  std::vector<std::string> requested;
  for (const SentMessage& m : host.sent) {
    if (m.type() == TIVRO_ASSET_REQUEST)
      requested.emplace_back(reinterpret_cast<const char*>(m.payload.data()));
  }
  EXPECT_EQ(requested, std::vector<std::string>{"old.png"});
}

// A header only lands on a file that waits for its message: an id of 0 (or
// of a file that waits for nothing) leaves every record as it is.
TEST_F(LopowerMessagesTest, CacheHeaderNeedsAFileWaitingForItsMessage) {
  cachecontext* cache = host.Cache(lopower);
  cachefile* idle = create_cache_entry(cache, "idle.png");
  ASSERT_NE(idle, nullptr);
  cache_set32(idle, kCacheFormatAt, kCacheTypePng);
  std::vector<uint8_t> record(kCacheRecordSize, 0);
  tivro_put32(record.data() + kCacheFormatAt, kCacheTypeFont);
  for (int id : {0, 5}) {
    SCOPED_TRACE(id);
    if (id != 0) set_cache_message_id(idle, static_cast<uint16_t>(id));
    host.engine_host().log().Clear();
    Deliver(lopower, TIVRO_CACHE_HEADER, Word(kCacheRecordSize), record, id);
    EXPECT_TRUE(host.Logged("Could not find cache file"));
    EXPECT_EQ(get_cache_format(idle), static_cast<uint32_t>(kCacheTypePng));
  }
}

// The low-power role's answer to a de-offload: its trove values, then
// READY TO INTERACTIVE MODE with its interactive flag.
TEST_F(LopowerMessagesTest, DeoffloadDataSendsTheTroveThenReadyToInteractive) {
  trove_value_block block = U32(3);
  set_trove_value(host.Trove(lopower), "steps", &block, 0, nullptr);
  glueSetLopowerFlags(lopower, kLopowerInteractive);
  ASSERT_EQ(offload_utils_send_deoffload_data(lopower), 0);
  ASSERT_EQ(SentTypes(), (std::vector<int>{TIVRO_TROVE_PUSH, TIVRO_READY_TO_INTERACTIVE_MODE}));
  EXPECT_EQ(SpecificWord(host.sent[1]), 1u);
  EXPECT_TRUE(host.Logged("Ready to interactive mode sent"));
}

TEST_F(LopowerMessagesTest, TimeSyncIsEchoedUntilItHoldsThreeTimes) {
  ASSERT_EQ(time_sync_push(hipower), 0);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(SpecificWord(host.sent[0], 4), 1u);
  EXPECT_EQ(Forward(lopower, host.sent[0]), 0);
  ASSERT_EQ(host.sent.size(), 2u);
  EXPECT_EQ(SpecificWord(host.sent[1], 4), 2u);
  EXPECT_EQ(Forward(hipower, host.sent[1]), 0);
  ASSERT_EQ(host.sent.size(), 3u);
  EXPECT_EQ(SpecificWord(host.sent[2], 4), 3u);
  // The count of 3 ends the exchange.
  EXPECT_EQ(Forward(lopower, host.sent[2]), 0);
  EXPECT_EQ(host.sent.size(), 3u);
}

}  // namespace
