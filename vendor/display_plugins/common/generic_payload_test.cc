/*
 * Checks what a payload's create, read and copy operations return and what they log, using records
 * that matter here for their size. The fixture installs a recording handler around each of its
 * tests, so a test can look for a message or for its absence. Results are compared as raw numbers:
 * -22 for a bad argument or size, -12 for an empty payload, -114 for one already filled.
 */
#include "tdmx/generic_payload.h"

#include <gtest/gtest.h>

#include "composer/recording_debug_handler.h"

namespace {

struct Record8 {
  uint32_t a, b;
};
// Also 8 bytes, like Record8. The size is the only type tag, so reading a Record8 payload as this
// type succeeds.
struct Other8 {
  float x, y;
};
struct Record12 {
  uint32_t a, b, c;
};

class GenericPayloadTest : public ::testing::Test {
 protected:
  // Declared before installed_, so it is built first and destroyed last: the installed pointer
  // never outlives the handler.
  composer::RecordingDebugHandler handler_;
  composer::ScopedDebugHandler installed_{&handler_};
};

TEST_F(GenericPayloadTest, TypedReadsGoByElementSize) {
  tdmx::GenericPayload payload;
  Record8* created = nullptr;
  ASSERT_EQ(payload.CreatePayload(created), 0);
  created->a = 7;
  uint32_t count = 9;
  // The non-null start value shows that the refused read itself writes null: 12 bytes are asked
  // for, the tag says 8.
  Record12* wrong = reinterpret_cast<Record12*>(1);
  EXPECT_EQ(payload.GetPayload(wrong, &count), -22);
  EXPECT_EQ(wrong, nullptr);
  Record8* read = created;
  EXPECT_EQ(payload.GetPayload(read, nullptr), -22);
  EXPECT_EQ(read, nullptr);
  Other8* same_size = nullptr;
  EXPECT_EQ(payload.GetPayload(same_size, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(static_cast<void*>(same_size), static_cast<void*>(created));
  EXPECT_TRUE(handler_.Entries().empty());
}

TEST_F(GenericPayloadTest, UntypedReadsTakeAnyElementSize) {
  tdmx::GenericPayload payload;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(1);
  uint32_t count = 5;
  EXPECT_EQ(payload.GetRawPayload(bytes, &count), -12);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(handler_.Contains(
      "GenericPayload::GetPayload:Payload was not properlycreated via CreatePayload"));
  Record12* created = nullptr;
  ASSERT_EQ(payload.CreatePayload(created), 0);
  EXPECT_EQ(payload.GetRawPayload(bytes, nullptr), -22);
  EXPECT_EQ(payload.GetRawPayload(bytes, &count), 0);
  EXPECT_EQ(static_cast<void*>(bytes), static_cast<void*>(created));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(payload.element_size(), sizeof(Record12));
}

TEST_F(GenericPayloadTest, EmptyPayloadsSayHowTheyWereMade) {
  tdmx::GenericPayload empty;
  Record8* read = reinterpret_cast<Record8*>(1);
  uint32_t count = 5;
  EXPECT_EQ(empty.GetPayload(read, &count), -12);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(read, nullptr);
  EXPECT_TRUE(handler_.Contains(
      "GenericPayload::GetPayload:Payload was not properlycreated via CreatePayload"));
  // Copying an empty payload still sets the copied flag, which selects the other message.
  tdmx::GenericPayload empty_copy(empty);
  EXPECT_EQ(empty_copy.GetPayload(read, &count), -12);
  EXPECT_TRUE(handler_.Contains(
      "GenericPayload::GetPayload:Payload was not properlycopied via CopyPayload"));

  tdmx::GenericPayload filled;
  Record8* created = nullptr;
  ASSERT_EQ(filled.CreatePayload(created), 0);
  created->a = 3;
  tdmx::GenericPayload copy(filled);
  EXPECT_EQ(copy.GetPayload(read, &count), 0);
  EXPECT_NE(read, created);  // its own copy
  EXPECT_EQ(read->a, 3u);
}

TEST(GenericPayloadNoHandler, EmptyReadWithoutHandlerDropsTheMessage) {
  composer::ScopedDebugHandler none(nullptr);
  tdmx::GenericPayload empty;
  Record8* read = nullptr;
  uint32_t count = 1;
  EXPECT_EQ(empty.GetPayload(read, &count), -12);
}

TEST_F(GenericPayloadTest, SecondCreateKeepsTheFirstElement) {
  tdmx::GenericPayload payload;
  Record8* first = nullptr;
  ASSERT_EQ(payload.CreatePayload(first), 0);
  first->b = 42;
  // Starts non-null, so the null below must come from the refused create.
  Record8* second = first;
  EXPECT_EQ(payload.CreatePayload(second), -114);
  EXPECT_EQ(second, nullptr);
  uint32_t count = 0;
  Record8* read = nullptr;
  ASSERT_EQ(payload.GetPayload(read, &count), 0);
  EXPECT_EQ(read->b, 42u);
}

}  // namespace
