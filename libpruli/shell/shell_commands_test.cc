// The developer shell's handlers on a parsed face.
#include "shell/shell_commands.h"

#include <time.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "pruliapi/api_test_util.h"

namespace {

using Handler = int (*)(gluecontext*, int, char**);

// Runs the shell handlers as a console would, against a small parsed face in which group x holds
// the red rectangle r. SetUp makes the face's view the topmost one, which the element commands
// work on. Run turns plain words into an argument vector and clears the log and the recorded
// signals first, so the checks after it see just that one call. SetLocal and Local convert between
// local calendar fields and the context's test time, so the expected texts hold in whatever time
// zone the test runs.
class ShellTest : public pruliapi_testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    Face("<svg id='top'><g id='x'><rect id='r' fill='#ff0000'/></g></svg>");
    glueSetTopmostSVGML(ctx, view);
  }
  void TearDown() override {
    // Cleared before the base class tears down, so that by then the context no longer points at
    // the view as its topmost one.
    glueSetTopmostSVGML(ctx, nullptr);
    ApiTest::TearDown();
  }
  // Copies the words into strings first, because a handler takes writable char pointers and the
  // literals must not be written to.
  int Run(Handler handler, std::initializer_list<const char*> words) {
    std::vector<std::string> texts(words.begin(), words.end());
    std::vector<char*> argv;
    // These pointers stay valid because texts is complete by now; growing it later could move the
    // strings.
    for (std::string& text : texts) argv.push_back(&text[0]);
    // The vector ends in a null as main's does, and that null is not counted in argc.
    argv.push_back(nullptr);
    host.log().Clear();
    host.signals.clear();
    return handler(ctx, static_cast<int>(texts.size()), argv.data());
  }
  // A local time as the test time.
  void SetLocal(int year, int month, int day, int hour, int minute, int second) {
    // struct tm counts years from 1900 and months from 0, so 2024 and 3 are stored as 124 and 2.
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies on that day; a fixed 0
    // or 1 could shift the hour.
    fields.tm_isdst = -1;
    glueSetTestTime(ctx, static_cast<int64_t>(mktime(&fields)));
  }
  // Reads the test time back as local text with padded fields, the inverse of SetLocal, so a case
  // can compare one string.
  std::string Local() {
    time_t seconds = static_cast<time_t>(glueGetTestTime(ctx));
    struct tm fields {};
    localtime_r(&seconds, &fields);
    char text[40];
    snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
             fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
  }
};

// Each case starts at 2024-03-05 08:15:42, so a field that the words leave out shows up as its old
// value: "10:30" changes the hour and minute and keeps the 42 seconds.
TEST_F(ShellTest, TestDateTimeSetsTheFieldsItIsGiven) {
  struct Case {
    const char* first;
    const char* second;  // null: none
    const char* expected;
  };
  const Case cases[] = {
      {"10:30", nullptr, "2024-03-05 10:30:42"},         // date and seconds kept
      {"12/25/24", nullptr, "2024-12-25 08:15:42"},      // month first, year + 2000
      {"25.12.2024", "8:05:00", "2024-12-25 08:05:00"},  // date, then a time
      {"9:00", "1-2-2025", "2025-02-01 09:00:42"},       // time, then a day-first date
      {"7", nullptr, "2024-03-05 07:15:42"},             // no separator: an hour
  };
  for (const Case& c : cases) {
    SetLocal(2024, 3, 5, 8, 15, 42);
    int result = c.second != nullptr ? Run(shell_test_date_time, {"test_date_time", c.first, c.second})
                                     : Run(shell_test_date_time, {"test_date_time", c.first});
    EXPECT_EQ(result, 0) << c.first << Lines();
    EXPECT_EQ(Local(), c.expected) << c.first;
    // One signal is expected even when a date and a time are given together, since both go into a
    // single change.
    EXPECT_EQ(host.signals, std::vector<int>{3}) << c.first;
  }
}

TEST_F(ShellTest, TestDateTimeRejectsBadWordsAndKeepsTheTime) {
  struct Case {
    const char* word;
    const char* line;
  };
  // The refused field follows from the separator: "32/1/24" fails on the month because slashes put
  // the month first, while "12:30/15" fails because a word must keep to the separator it began
  // with.
  const Case cases[] = {
      {"25:00", "Invalid hour in '25:00'"},
      {"10:61", "Invalid minutes in '10:61'"},
      {"32/1/24", "Invalid month in '32/1/24'"},
      {"1:2:3:4", "Invalid argument date/time '1:2:3:4': too many separators ':'"},
      {"12:30/15", "Invalid argument date/time '12:30/15': expected ':' instead of '/'"},
      {"1a", "Invalid date/time argument '1a': expected digit or one of ':/.-' instead of 'a'"},
  };
  for (const Case& c : cases) {
    SetLocal(2024, 3, 5, 8, 15, 42);
    EXPECT_EQ(Run(shell_test_date_time, {"test_date_time", c.word}), kPruliInvalid) << c.word;
    EXPECT_TRUE(Logged(c.line)) << c.word << "\n" << Lines();
    // A refused word must leave the earlier time whole, with no partly applied field and no
    // signal.
    EXPECT_EQ(Local(), "2024-03-05 08:15:42");
    EXPECT_TRUE(host.signals.empty());
  }
  // The second word must be of the other kind.
  EXPECT_EQ(Run(shell_test_date_time, {"test_date_time", "10:30", "11:00"}), kPruliInvalid);
}

TEST_F(ShellTest, TestDateTimeShowsAndClears) {
  glueResetTestTime(ctx);
  EXPECT_EQ(Run(shell_test_date_time, {"test_date_time"}), 0);
  EXPECT_TRUE(Logged("No test time set"));
  SetLocal(2024, 3, 5, 8, 15, 42);
  EXPECT_EQ(Run(shell_test_date_time, {"test_date_time"}), 0);
  // The console shows the day before the month and does not pad the hour, unlike the text from
  // Local.
  EXPECT_TRUE(Logged("05-03-2024 8:15:42")) << Lines();
  EXPECT_EQ(Run(shell_test_date_time_disable, {"test_date_time_disable"}), 0);
  // A test time of 0 stands for none being set, which is also why the clear has to signal a
  // change.
  EXPECT_EQ(glueGetTestTime(ctx), 0);
  EXPECT_EQ(host.signals, std::vector<int>{3});
}

TEST_F(ShellTest, PlaneSetBuildsTheMaskFromSubstrings) {
  EXPECT_EQ(Run(shell_plane_set, {"plane_set", "foreground+overlay"}), 0);
  // The two names each add a bit, 0x1000 and 0x400 together; the next call replaces this mask and
  // does not add to it.
  EXPECT_EQ(glueGetDrawPlanes(ctx), 0x1400);
  EXPECT_EQ(host.signals, std::vector<int>{4});
  EXPECT_EQ(Run(shell_plane_set, {"plane_set", "background"}), 0);
  EXPECT_EQ(glueGetDrawPlanes(ctx), 0x1);
  // A word that holds no plane name is still accepted and yields an empty mask; a missing word is
  // what gives the error.
  EXPECT_EQ(Run(shell_plane_set, {"plane_set", "nothing"}), 0);
  EXPECT_EQ(glueGetDrawPlanes(ctx), 0);
  EXPECT_EQ(Run(shell_plane_set, {"plane_set"}), kPruliInvalid);
}

TEST_F(ShellTest, PrintElementByNameOrNumber) {
  // Two different refusals: 0 fails while the number is parsed, whereas 999999 parses but belongs
  // to no element.
  EXPECT_EQ(Run(shell_print_element, {"print_element", "ein=0"}), kPruliInvalid);
  EXPECT_TRUE(Logged("Failed to parse EIN"));
  EXPECT_EQ(Run(shell_print_element, {"print_element", "ein=999999"}), kPruliInvalid);
  EXPECT_TRUE(Logged("Cannot find element with the specified EIN"));
  EXPECT_EQ(Run(shell_print_element, {"print_element", "nowhere"}), kPruliInvalid);
  EXPECT_TRUE(Logged("PRULI: Invalid element to print: nowhere"));
  EXPECT_EQ(Run(shell_print_element, {"print_element", "r"}), 0) << Lines();
  EXPECT_TRUE(Logged("<rect")) << Lines();
  // The number is asked from the view and not written down, because it depends on how the face was
  // numbered when parsed.
  const std::string number = "ein=" + std::to_string(pruliGetElementIdNumber(view, Id("r")));
  EXPECT_EQ(Run(shell_print_element, {"print_element", number.c_str()}), 0) << Lines();
  EXPECT_TRUE(Logged("<rect")) << Lines();
}

TEST_F(ShellTest, TapElementNeedsAKnownId) {
  EXPECT_EQ(Run(shell_tap_element, {"tap_element"}), kPruliInvalid);
  EXPECT_EQ(Run(shell_tap_element, {"tap_element", "nowhere"}), kPruliInvalid);
  EXPECT_TRUE(Logged("PRULI: Invalid tap element: nowhere"));
  EXPECT_EQ(Run(shell_tap_element, {"tap_element", "r", "5", "6"}), 0) << Lines();
  EXPECT_EQ(host.signals, std::vector<int>{4});
}

TEST_F(ShellTest, AttributeSetFindsTheElementOnTheTopmostView) {
  // Taken before the first lookup. Id("r") further down adds one, so a final count of before + 1
  // shows that the commands gave back what they took.
  const int before = Used();
  EXPECT_EQ(Run(shell_attribute_set, {"attribute_set", "r", "fill"}), kPruliInvalid);
  EXPECT_EQ(Run(shell_attribute_set, {"attribute_set", "nowhere", "fill", "blue"}), kPruliInvalid);
  EXPECT_TRUE(Logged("Cannot find element nowhere"));
  EXPECT_EQ(Run(shell_attribute_set, {"attribute_set", "r", "fill", "#0000ff"}), 0);
  char fill[16] = {};
  pruliGetElementAttributeValue(view, Id("r"), "fill", fill, sizeof(fill));
  // The colour was set as #0000ff but reads back by its name, so the stored value is compared and
  // not the typed text.
  EXPECT_STREQ(fill, "blue");
  EXPECT_EQ(Run(shell_attribute_set, {"attribute_set", "r", "no-such-attribute", "1"}), 0)
      << "the setter's failure is not the command's";
  EXPECT_EQ(Used(), before + 1) << "only the test's own lookup remains";
}

TEST_F(ShellTest, ClockTypeVoiceOverAndScale) {
  // A known start value, so that the refused 13 can be told from a stored one: the command returns
  // 0 but leaves the setting at 0.
  glueSetValue(ctx, GLUE_SETTINGS_CLOCK_TYPE, 0);
  EXPECT_EQ(Run(shell_clock_type, {"clock_type", "13"}), 0);
  EXPECT_EQ(glueGetValue(ctx, GLUE_SETTINGS_CLOCK_TYPE), 0);
  EXPECT_TRUE(host.signals.empty()) << "unchanged: no signal";
  EXPECT_EQ(Run(shell_clock_type, {"clock_type", "24"}), 0);
  EXPECT_EQ(glueGetValue(ctx, GLUE_SETTINGS_CLOCK_TYPE), 24);
  EXPECT_EQ(host.signals, std::vector<int>{1});
  EXPECT_EQ(Run(shell_clock_type, {"clock_type"}), 0);
  EXPECT_TRUE(Logged("Clock type: 24"));
  EXPECT_EQ(Run(shell_voice_over, {"voice_over", "5"}), 0);
  // The argument 5 is stored as 1: a nonzero number simply means on.
  EXPECT_EQ(glueGetValue(ctx, GLUE_SETTINGS_VOICE_OVER_ENABLED), 1);
  EXPECT_EQ(Run(shell_animation_duration_scale, {"animation_duration_scale", "0.5"}), 0);
  EXPECT_EQ(Run(shell_animation_duration_scale, {"animation_duration_scale"}), 0);
  EXPECT_TRUE(Logged("Animation duration scale: 0.50"));
}

TEST_F(ShellTest, AppCommandsCheckTheTaskId) {
  const int id = glueGetId(ctx);
  const std::string foreign = std::to_string(id + 0x2a);
  EXPECT_EQ(Run(shell_app_set_z_level, {"app_set_z_level", foreign.c_str(), "3"}), kPruliInvalid);
  char line[64];
  // The message prints the id in hexadecimal although the command word gave it in decimal.
  snprintf(line, sizeof(line), "PRULI: Application (%x) not loaded", static_cast<unsigned>(id + 0x2a));
  EXPECT_TRUE(Logged(line)) << Lines();
  const std::string own = std::to_string(id);
  EXPECT_EQ(Run(shell_app_set_z_level, {"app_set_z_level", own.c_str(), "3"}), 0);
  EXPECT_EQ(glueGetZLevel(ctx), 3);
  EXPECT_EQ(Run(shell_app_print, {"app_print"}), 0);
  EXPECT_TRUE(Logged("z-level: 3")) << Lines();
  EXPECT_TRUE(Logged("    VIEW: href: ")) << Lines();
}

TEST_F(ShellTest, PrintTextBlobChecksTaskAndBlob) {
  const std::string foreign = std::to_string(glueGetId(ctx) + 1);
  EXPECT_EQ(Run(shell_print_text_blob, {"print_text_blob", foreign.c_str()}), kPruliInvalid);
  EXPECT_TRUE(Logged("not loaded"));
  // The blob is kept aside and put back at the end, so that the context has its own blob again at
  // teardown.
  void* blob = glueGetTextBlob(ctx);
  glueSetTextBlob(ctx, nullptr);
  EXPECT_EQ(Run(shell_print_text_blob, {"print_text_blob"}), kPruliInvalid);
  EXPECT_TRUE(Logged("has an invalid text blob")) << Lines();
  glueSetTextBlob(ctx, blob);
}

TEST_F(ShellTest, PartialDisplayToggleAndInspectorOff) {
  // The starting state is read and not assumed, so the test holds whichever way the feature is
  // set.
  const int was = glueIsEnabled(ctx, 41);
  EXPECT_EQ(Run(shell_partial_display_toggle, {"partial_display_toggle"}), 0);
  EXPECT_TRUE(Logged(was ? "Partial screen update disabled" : "Partial screen update enabled"));
  EXPECT_NE(glueIsEnabled(ctx, 41), was);
  glueEnable(ctx, 19, 0);
  // With the inspector off the command logs the reason and still returns 0; the wrong word count
  // below is an error even in that state.
  EXPECT_EQ(Run(shell_inspect, {"inspect", "r"}), 0);
  EXPECT_TRUE(Logged("PRULI: Cannot inspect XML elements: Inspector not enabled"));
  EXPECT_EQ(Run(shell_inspect, {"inspect", "a", "b", "c"}), kPruliInvalid);
}

}  // namespace
