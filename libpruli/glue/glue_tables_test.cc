/*
 * Runs the host's tables, trove writes and resource paths against a fake host that records
 * allocations, log lines and exceptions. Each test gets a fresh context from the fixture, which at
 * the end clears the tables and expects no allocation to be left. The host callbacks are lambdas
 * without captures, so what they see goes into file-level variables that the tests read
 * afterwards. Results are compared as plain numbers: 22 for invalid input, 13 for not permitted
 * and 75 for too large.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "android/glue_host.h"
#include "glue/glue.h"
#include "testing/fake_host.h"

namespace {

class TablesTest : public ::testing::Test {
 protected:
  // The mutex has to exist before the colour tests, because glueSetCustomColors takes it on each
  // call.
  void SetUp() override {
    ctx = glueCreate(nullptr);
    ASSERT_EQ(glueInitMultithreadingMutex(ctx), 0);
  }
  // The three tables are emptied through their own setters before the context is deleted, so a
  // block that a setter lost shows up as outstanding.
  void TearDown() override {
    glueSetCustomEvents(ctx, nullptr, 0);
    glueSetCustomColors(ctx, nullptr, 0, 0);
    glueSetLocaleTexts(ctx, nullptr, 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
  }
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
};

TEST_F(TablesTest, CustomEventsAreCopiedAndChecked) {
  char name[] = "tick";
  // The two ids are the lowest and the highest that are accepted.
  glue_custom_event events[] = {{224, name}, {255, "tock"}};
  ASSERT_EQ(glueSetCustomEvents(ctx, events, 2), 0);
  name[0] = 'X';  // the table keeps its own copy
  const glue_custom_event* table;
  int count;
  ASSERT_EQ(glueGetEventList(ctx, &table, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(table[0].name, "tick");
  EXPECT_EQ(table[1].id, 255);
  // Handing the table back to itself is safe.
  ASSERT_EQ(glueSetCustomEvents(ctx, table, count), 0);
  ASSERT_EQ(glueGetEventList(ctx, &table, &count), 0);
  EXPECT_STREQ(table[1].name, "tock");
  // One block of kind 1 for each successful call: names share the block of their entries, and the
  // second call made a new block rather than reuse the table it was given.
  EXPECT_EQ(host.AllocationsOfKind(1), 2);

  // 32 entries are one too many, though each of them is valid. This refusal comes before the table
  // is touched.
  std::vector<glue_custom_event> many(32, glue_custom_event{230, "x"});
  EXPECT_EQ(glueSetCustomEvents(ctx, many.data(), 32), 22);
  EXPECT_EQ(glueGetEventListRaw(ctx), table);  // unchanged
  // The first entry is valid and the second is just below the range. The whole table is refused
  // and the current one is cleared as well, unlike with the count above.
  glue_custom_event low[] = {{224, "a"}, {223, "b"}};
  EXPECT_EQ(glueSetCustomEvents(ctx, low, 2), 22);
  ASSERT_EQ(glueGetEventList(ctx, &table, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(table, nullptr);
  glue_custom_event unnamed[] = {{224, ""}};
  EXPECT_EQ(glueSetCustomEvents(ctx, unnamed, 1), 22);
  EXPECT_EQ(glueGetEventList(ctx, &table, nullptr), 22);
}

// Filled by the colour callback. The names are copied into strings because the old table is freed
// as soon as the callback returns.
struct ColourUpdate {
  int calls = 0;
  int old_count = -1;
  std::string old_first;
  std::string new_first;
} g_colours;

TEST_F(TablesTest, CustomColoursNotifyWithOldAndNewTables) {
  glue_custom_color first[] = {{0xFF0000FF, "red"}};
  EXPECT_EQ(glueSetCustomColors(ctx, first, 1, 1), 22);  // notify needs a callback
  // Installs "red" without notifying, so the later update has an old table whose first entry the
  // callback can read.
  ASSERT_EQ(glueSetCustomColors(ctx, first, 1, 0), 0);
  glueSetColorUpdateCallback(ctx, [](gluecontext* c, const glue_custom_color* old_table, int old_count,
                                     const glue_custom_color* entries, int) {
    g_colours.calls++;
    g_colours.old_count = old_count;
    g_colours.old_first = old_table[0].name;
    g_colours.new_first = entries[0].name;
    // The count of 1 shows that the callback runs while the setter holds the mutex.
    EXPECT_EQ(glueGetMultithreadingMutexCount(c), 1);
    return 0;
  });
  glue_custom_color second[] = {{0xFF00FF00, "green"}, {0xFFFF0000, "blue"}};
  ASSERT_EQ(glueSetCustomColors(ctx, second, 2, 1), 0);
  EXPECT_EQ(g_colours.calls, 1);
  EXPECT_EQ(g_colours.old_count, 1);
  EXPECT_EQ(g_colours.old_first, "red");
  EXPECT_EQ(g_colours.new_first, "green");
  const glue_custom_color* table;
  int count;
  glueGetCustomColors(ctx, &table, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(table[1].color, 0xFFFF0000u);
  // A refused colour table leaves the two current colours in place, where a refused event table
  // would have been emptied.
  glue_custom_color unnamed[] = {{1, ""}};
  EXPECT_EQ(glueSetCustomColors(ctx, unnamed, 1, 0), 22);
  glueGetCustomColors(ctx, &table, &count);
  EXPECT_EQ(count, 2);
  // Back to 0 after successful, refused and notifying calls, so each of those paths released the
  // mutex.
  EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), 0);
}

std::vector<std::string> g_texts;

TEST_F(TablesTest, LocaleTextsAreFoundByExactKey) {
  // The keys are in sorted order, as the binary search needs, and "title" is a prefix of "title2"
  // so that exact matching is put to the test.
  glue_locale_text texts[] = {{"date", "Datum"}, {"title", "Titel"}, {"title2", "Untertitel"}, {"zone", "Zone"}};
  glueSetAddTextCallback(ctx, [](gluecontext*, int, const char* text, int length) {
    g_texts.emplace_back(text, static_cast<size_t>(length));
    return 0;
  });
  ASSERT_EQ(glueSetLocaleTexts(ctx, texts, 4), 0);
  EXPECT_EQ(g_texts, (std::vector<std::string>{"Datum", "Titel", "Untertitel", "Zone"}));
  EXPECT_STREQ(glueGetLocaleString(ctx, "title", 5), "Titel");
  EXPECT_STREQ(glueGetLocaleString(ctx, "title2", 6), "Untertitel");
  EXPECT_STREQ(glueGetLocaleString(ctx, "titleXYZ", 5), "Titel");  // the first length bytes
  EXPECT_STREQ(glueGetLocaleString(ctx, "zone", 4), "Zone");
  // Comparing const char* values with EXPECT_EQ compares addresses, so these lines check that the
  // very pointer passed in comes back. "tit" is a prefix of two keys and still no match.
  const char* missing = "tit";
  EXPECT_EQ(glueGetLocaleString(ctx, missing, 3), missing);
  EXPECT_EQ(glueGetLocaleString(ctx, missing, 0), missing);
  EXPECT_EQ(glueGetLocaleString(ctx, nullptr, 3), nullptr);

  // An empty text is refused, and the texts set before can no longer be found either.
  glue_locale_text bad[] = {{"key", ""}};
  EXPECT_EQ(glueSetLocaleTexts(ctx, bad, 1), 22);
  const glue_locale_text* table;
  int count;
  glueGetLocaleTexts(ctx, &table, &count);
  EXPECT_EQ(count, 0);
  // Compared by content, through std::string, since the key here is a literal with no pointer kept
  // to compare against.
  EXPECT_EQ(glueGetLocaleString(ctx, "title", 5), std::string("title"));
  // A callback that refuses the first text makes the whole call fail, and no entries remain.
  glueSetAddTextCallback(ctx, [](gluecontext*, int, const char*, int) { return 1; });
  EXPECT_EQ(glueSetLocaleTexts(ctx, texts, 4), 22);
  glueGetLocaleTexts(ctx, &table, &count);
  EXPECT_EQ(count, 0);
}

// Holds what the trove callback received last. The bytes are copied, because the value pointer
// refers to a parameter of the setter and ends with the call.
struct TroveWrite {
  std::string name;
  std::vector<uint8_t> value;
  int type = -1, mode = -1;
  uint64_t reserved = 0;
} g_write;
// What the callback returns; it starts at 0 as a file-level variable, so writes succeed until a
// test changes it.
int g_trove_result;

TEST_F(TablesTest, HostTroveWritesReachTheTroveCallback) {
  EXPECT_EQ(glueSetTroveValueUint8(ctx, "x", 1, 0, 0), 22);  // no callback
  glueSetTroveCallback(ctx,
                       [](gluecontext*, const char* name, const void* value, int type, int mode, uint64_t reserved) {
                         g_write.name = name;
                         const auto* bytes = static_cast<const uint8_t*>(value);
                         // Bytes for each type number, 1 to 6 in the order uint8, uint16, uint32,
                         // int32, uint64, float. It has to follow the numbers the setters pass, or
                         // too few or too many bytes are read.
                         static const int kWidth[7] = {0, 1, 2, 4, 4, 8, 4};
                         g_write.value.assign(bytes, bytes + kWidth[type]);
                         g_write.type = type;
                         g_write.mode = mode;
                         g_write.reserved = reserved;
                         return g_trove_result;
                       });
  EXPECT_EQ(glueSetTroveValueFloat(ctx, "speed", 1.5f, 1, 77), 0);
  EXPECT_EQ(g_write.name, "speed");
  EXPECT_EQ(g_write.type, 6);
  EXPECT_EQ(g_write.mode, 1);
  EXPECT_EQ(g_write.reserved, 77u);
  float f;
  std::memcpy(&f, g_write.value.data(), 4);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(glueSetTroveValueUint64(ctx, "big", 0x0102030405060708ull, 0, 0), 0);
  EXPECT_EQ(g_write.type, 5);
  // The lowest byte comes first, so this line expects a little-endian machine.
  EXPECT_EQ(g_write.value[0], 0x08);
  EXPECT_EQ(glueSetTroveValue(ctx, nullptr, "n", -1, 2), 0);
  EXPECT_EQ(g_write.type, 4);
  // An impossible type number, so that a callback run by the next call would show.
  g_write.type = -1;
  EXPECT_EQ(glueSetTroveValueUint8(ctx, "", 1, 0, 0), 22);
  EXPECT_EQ(g_write.type, -1);  // not called
  // Earlier calls in this test failed with a report, so the record is emptied before checking that
  // result 13 adds nothing.
  host.exceptions.clear();
  glue_host_take_exception(nullptr, 0);
  g_trove_result = 13;
  EXPECT_EQ(glueSetTroveValueUint16(ctx, "locked", 1, 0, 0), 13);
  EXPECT_TRUE(host.exceptions.empty());  // not permitted is no error
  g_trove_result = 5;
  // Any other code comes back unchanged too, but is reported as an exception.
  EXPECT_EQ(glueSetTroveValueUint32(ctx, "broken", 1, 0, 0), 5);
  EXPECT_FALSE(host.exceptions.empty());
}

TEST_F(TablesTest, AssetPathsStayBelowTheResourceFolder) {
  char out[64];
  EXPECT_EQ(make_assets_path(ctx, "$ASSETS/img/a.png", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "./Resources/img/a.png");
  // This folder is absolute and ends in a slash: no "./" goes in front and no second slash is
  // added.
  host.environment["RESOURCES_PATH"] = "/sdcard/res/";
  EXPECT_EQ(make_assets_path(ctx, "$ASSETS/img/a.png", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "/sdcard/res/img/a.png");
  host.environment["RESOURCES_PATH"] = "res";
  EXPECT_EQ(make_assets_path(ctx, "$ASSETS/a.png", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "./res/a.png");
  EXPECT_EQ(make_assets_path(ctx, "img/b.png", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "img/b.png");

  host.log().Clear();
  EXPECT_EQ(make_assets_path(ctx, "img/$ASSETS/a.png", out, sizeof(out)), 22);
  EXPECT_TRUE(host.Logged("Invalid location of assets indicator 'img/$ASSETS/a.png'"));
  // A climbing path is refused by the one rule for paths out of the
  // resource folder: 13 and its line.
  for (const char* escape : {"$ASSETS/../secret", "$ASSETS/img/../../x", "../x.png", "a\\..\\b", ".."}) {
    host.log().Clear();
    // `out` still holds the result of an earlier call in the first round, so the empty string
    // shows that a refusal clears it. The five paths cover dots after the indicator, in the
    // middle, at the start, between backslashes and alone.
    EXPECT_EQ(make_assets_path(ctx, escape, out, sizeof(out)), 13) << escape;
    EXPECT_STREQ(out, "") << escape;
    EXPECT_TRUE(host.Logged("Path outside the resource folder")) << escape;
  }
  EXPECT_EQ(make_assets_path(ctx, "$ASSETS/..a/b..", out, sizeof(out)), 0);  // not a ".." segment
  // The result would be "./res/a-long-name.png", 21 characters, which does not fit into 12 bytes.
  EXPECT_EQ(make_assets_path(ctx, "$ASSETS/a-long-name.png", out, 12), 75);
  EXPECT_STREQ(out, "");

  // RESOURCES_PATH is still "res" here, which shows that font paths ignore it.
  EXPECT_EQ(make_font_path(ctx, "Roboto", out, sizeof(out)), 0);
  EXPECT_STREQ(out, "./Resources/fonts/Roboto.ttf");
  for (const char* bad : {"../x", "a/b", "a\\b", ".."}) EXPECT_EQ(make_font_path(ctx, bad, out, sizeof(out)), 22);
  EXPECT_EQ(make_font_path(ctx, "Roboto", out, 10), 22);
  host.environment.clear();
  EXPECT_EQ(get_resources_path(ctx, out, sizeof(out)), 0);
  EXPECT_STREQ(out, "Resources");
  // The default "Resources" needs 10 bytes with its terminator.
  EXPECT_EQ(get_resources_path(ctx, out, 5), 75);
}

}  // namespace
