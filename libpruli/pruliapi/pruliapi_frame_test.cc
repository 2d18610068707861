// The calling frame and the handle functions: pseudo-elements, deleting,
// stale handles after slot reuse, the entry guard, and the value helpers.
#include <cmath>
#include <cstdint>

#include "log/log.h"
#include "pruliapi/api_test_util.h"

namespace {

using pruliapi_testing::ApiTest;

constexpr char kFace[] = "<svg id='top'><g id='a'><rect id='r'/></g><g id='b'/></svg>";

TEST_F(ApiTest, CreateElementHandleOfPseudoElementsAndNull) {
  Face(kFace);
  // The system and application elements come back as the same fixed numbers. Null, by contrast,
  // returns 0 and logs an error.
  EXPECT_EQ(pruliCreateElementHandle(view, PRULI_SYSTEM_ELEMENT), PRULI_SYSTEM_ELEMENT);
  EXPECT_EQ(pruliCreateElementHandle(view, PRULI_APPLICATION_ELEMENT), PRULI_APPLICATION_ELEMENT);
  EXPECT_FALSE(Logged("Error"));
  EXPECT_EQ(pruliCreateElementHandle(view, PRULI_NULL_ELEMENT), 0u);
  EXPECT_TRUE(Logged("Error 22 Element must not be null in pruliCreateElementHandle"));
}

TEST_F(ApiTest, PersistentHandleOutlivesTheTemporaryScopeAndDeletesOnce) {
  Face(kFace);
  uint32_t temporary = Id("r");
  uint32_t persistent = pruliCreateElementHandle(view, temporary);
  ASSERT_NE(persistent, 0u);
  // Ends the temporary scope by hand. The persistent handle had to be made before this, while the
  // temporary one still resolved.
  ASSERT_EQ(delete_temporary_handles(ctx), 0);
  EXPECT_STREQ(pruliGetElementId(view, persistent), "r");
  EXPECT_EQ(pruliGetElementId(view, temporary), nullptr)
      << "temporary handles die with their scope";
  EXPECT_EQ(pruliDeleteElementHandle(view, persistent), 0);
  EXPECT_EQ(pruliDeleteElementHandle(view, persistent), EINVAL);
  // Deleting null or one of the two special elements succeeds without effect, unlike the repeated
  // delete above.
  for (uint32_t special : {0u, 1u, 2u})
    EXPECT_EQ(pruliDeleteElementHandle(view, special), 0) << special;
}

TEST_F(ApiTest, HandleOfAReusedSlotNoLongerResolves) {
  Face(kFace);
  uint32_t old_handle = Id("a");
  ASSERT_EQ(pruliDeleteElementHandle(view, old_handle), 0);
  uint32_t new_handle = Id("b");
  // The low 16 bits of a handle are its slot. The bits above differ between uses of a slot, so the
  // old handle fails to resolve instead of silently naming b.
  ASSERT_EQ(new_handle & 0xFFFF, old_handle & 0xFFFF) << "the freed slot is taken again";
  EXPECT_NE(new_handle, old_handle);
  EXPECT_EQ(pruliGetElementIdNumber(view, old_handle), 0u);
  EXPECT_EQ(pruliIsSameElement(view, old_handle, new_handle), 0);
  EXPECT_STREQ(pruliGetElementId(view, new_handle), "b");
}

TEST_F(ApiTest, HandleUsageCountsUsableSlots) {
  Face(kFace);
  int peak = -1;
  int total = -1;
  // Counts are checked against this baseline, because the view may already hold handles of its
  // own.
  int before = pruliGetHandleUsage(view, &peak, &total);
  uint32_t handle = Id("a");
  EXPECT_EQ(pruliGetHandleUsage(view, &peak, &total), before + 1);
  EXPECT_GE(peak, before + 1);
  EXPECT_GT(total, 0);
  EXPECT_EQ(pruliPrintHandleUsage(view), 0);
  EXPECT_TRUE(Logged("PRULI: Handle usage: used"));
  pruliDeleteElementHandle(view, handle);
}

TEST_F(ApiTest, CallFromOutsideTheLoopIsReportedAndStillActs) {
  Face(kFace);
  // No flag is set, so the guard logs error 13 with the function's name. It does not stop the
  // call, which still returns a working handle.
  events.flags = 0;
  uint32_t handle = pruliGetElementById(view, 0, "b", "*");
  EXPECT_TRUE(Logged("PRULI: Invalid call from outside PRULI event loop"));
  EXPECT_TRUE(Logged("pruliGetElementById"));
  EXPECT_TRUE(Logged("Error 13"));
  EXPECT_STREQ(pruliGetElementId(view, handle), "b");
}

TEST_F(ApiTest, CallUnderTheUiLockPasses) {
  Face(kFace);
  // The UI lock alone satisfies the guard, without the event flag.
  events.flags = kEventUiLocked;
  EXPECT_NE(pruliGetTopmostElement(view), 0u);
  EXPECT_FALSE(Logged("Invalid call from outside"));
}

TEST_F(ApiTest, InvalidViewGives22) {
  EXPECT_EQ(pruliGetErrorCode(nullptr, nullptr), EINVAL);
  EXPECT_TRUE(Logged("Invalid view pointer"));
  int code = -1;
  EXPECT_EQ(pruliGetErrorCode(view, &code), 0);
  EXPECT_EQ(code, 0);
  char text[4] = "x";
  // A buffer size of 0 is refused. With room available and no error recorded, the text becomes
  // empty.
  EXPECT_EQ(pruliGetErrorString(view, text, 0), EINVAL);
  EXPECT_EQ(pruliGetErrorString(view, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "");
}

TEST_F(ApiTest, ErrorLineFormsAndLastError) {
  // The directory is cut from the path, and the error code passed in is also the return value.
  EXPECT_EQ(pruliLogError("/some/dir/widget.cc", 12, EINVAL, "Bad", "thing", "place"), EINVAL);
  EXPECT_TRUE(Logged("PRULI: widget.cc:12: Error 22 Bad 'thing' in place"));
  EXPECT_STREQ(get_error_string_pointer(), "PRULI: widget.cc:12: Error 22 Bad 'thing' in place");
  // A null message and a null name drop their parts of the line instead of leaving gaps.
  pruliLogError("w.cc", 3, EINVAL, nullptr, nullptr, "place");
  EXPECT_TRUE(Logged("PRULI: w.cc:3: Error 22 in place"));
  // Without a file name the result is EINVAL and not the 5 that was passed.
  EXPECT_EQ(pruliLogError(nullptr, 1, 5, "m", nullptr, nullptr), EINVAL);
}

TEST(PruliValues, ColoursAndUndefinedValues) {
  // Components are clamped to 0..255 and red goes into the lowest byte: 300 becomes FF, -5 becomes
  // 00 and 128 is 80, giving 0x008000FF.
  EXPECT_EQ(pruliRGB(nullptr, 300, -5, 128), 0x008000FFu);
  EXPECT_EQ(pruliRGB(nullptr, 1, 2, 3), 0x00030201u);
  struct Case {
    const char* name;
    int result;
    int expected;
  };
  // Each type has its own undefined value, paired here with a neighbour such as inherit, none or
  // an ordinary number that must not be mistaken for it.
  const Case cases[] = {
      {"int", pruliIsUndefinedInt(nullptr, PRULI_UNDEFINED), 1},
      {"int inherit", pruliIsUndefinedInt(nullptr, PRULI_INHERIT), 0},
      {"intptr", pruliIsUndefinedIntptr(nullptr, static_cast<intptr_t>(0x80000000u)), 1},
      {"intptr -1", pruliIsUndefinedIntptr(nullptr, -1), 0},
      {"colour", pruliIsUndefinedColor(nullptr, PRULI_COLOR_UNDEFINED), 1},
      {"colour none", pruliIsUndefinedColor(nullptr, PRULI_COLOR_NONE), 0},
      {"short", pruliIsUndefinedShort(nullptr, -32768), 1},
      {"short none", pruliIsUndefinedShort(nullptr, PRULI_NONE_SHORT), 0},
      {"enum", pruliIsUndefinedEnum(nullptr, -128), 1},
      {"enum inherit", pruliIsUndefinedEnum(nullptr, PRULI_INHERIT_ENUM), 0},
      {"float", pruliIsUndefinedFloat(nullptr, std::nanf("")), 1},
      {"float 0", pruliIsUndefinedFloat(nullptr, 0.0f), 0},
      {"keycode", pruliIsUndefinedKeycode(nullptr, 0x7FFF8000), 1},
      {"keycode 13", pruliIsUndefinedKeycode(nullptr, 13), 0},
      {"event", pruliIsUndefinedEvent(nullptr, -32768), 1},
      {"event click", pruliIsUndefinedEvent(nullptr, 19), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST_F(ApiTest, IntptrToFloat) {
  // Taken as plain float bits this pattern would be negative zero, so the undefined value has to
  // be caught before the bits are converted. The next line is an ordinary case: 0x3F800000 is 1.0.
  EXPECT_TRUE(std::isnan(pruliIntptrToFloat(view, static_cast<intptr_t>(0x80000000u))));
  EXPECT_EQ(pruliIntptrToFloat(view, 0x3F800000), 1.0f);
  EXPECT_EQ(pruliIntptrToFloat(view, 0), 0.0f);
}

TEST(PruliErrno, CodesTakeTheCLibrarysValues) {
  EXPECT_EQ(kPruliNotSupported, ENOTSUP);
  EXPECT_EQ(kPruliTooLarge, EOVERFLOW);
  EXPECT_EQ(kPruliInvalid, EINVAL);
}

}  // namespace

namespace {

// A handle table of a few slots.
class SmallTableTest : public pruliapi_testing::ApiTest {
 protected:
  // Set in the constructor because gtest runs that before SetUp and the test body.
  SmallTableTest() { handle_capacity = 16; }
};

TEST_F(SmallTableTest, FullTablePrintsTheUsageAndFails) {
  Face(kFace);
  uint32_t element = Id("r");
  int made = 0;
  uint32_t handle = 1;
  // Runs until the table is full. The limit of 64, well above the capacity of 16, keeps the test
  // from looping forever if creation never fails.
  while (handle != 0 && made < 64) {
    handle = pruliCreateElementHandle(view, element);
    made++;
  }
  EXPECT_EQ(handle, 0u);
  EXPECT_LT(made, 64);
  EXPECT_TRUE(Logged("PRULI: Handle usage: used"));
  EXPECT_TRUE(Logged("Error 12"));
  // The loop kept none of the handles it made, so they are deleted all at once.
  delete_xml_elem_handles(view);
}

}  // namespace
