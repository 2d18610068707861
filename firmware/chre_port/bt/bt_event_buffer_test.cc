// The HCI event store: sizes, wrap-around, overflow into the secondary.

#include "chre/bt/bt_event_buffer.h"

#include <array>
#include <vector>

#include "chre/bt/testing/bt_test_support.h"
#include "gtest/gtest.h"

namespace chre {
namespace {

using bt_test::Bytes;

// Builds an event of parameters + 2 bytes. The second byte holds the count, so 255 is the largest
// usable value.
Bytes Event(uint8_t code, size_t parameters) {
  Bytes event{code, static_cast<uint8_t>(parameters)};
  for (size_t i = 0; i < parameters; ++i) event.push_back(static_cast<uint8_t>(i));
  return event;
}

TEST(BtEventBufferTest, AWrappingEventComesBackWhole) {
  std::array<uint8_t, 400> storage{};
  BtEventBuffer buffer(storage.data(), storage.size());
  const Bytes small = Event(0x3E, 198);  // 200 bytes
  ASSERT_TRUE(buffer.addEventToBuffer(small.data(), small.size()));
  // Moves the read and write positions to 200, so that the next event has to cross the end of the
  // storage.
  buffer.removeNextBtEvent();
  const Bytes largest = Event(0xFF, 255);  // 257 bytes, wraps at 400
  ASSERT_TRUE(buffer.addEventToBuffer(largest.data(), largest.size()));
  size_t size = 0;
  const uint8_t* event = buffer.getNextBtEvent(&size);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(Bytes(event, event + size), largest);
  // 143 bytes are free with the first event still stored, too few for another 257.
  EXPECT_FALSE(buffer.addEventToBuffer(largest.data(), largest.size()));
  const Bytes tooSmall{0x0E};
  EXPECT_DEATH(buffer.addEventToBuffer(tooSmall.data(), 1), "size >= ");
}

// Each event takes 10 bytes, so the primary holds two and the secondary four. The third and fifth
// events each push 20 bytes over to the secondary.
TEST(BtEventBufferTest, TheManagerMovesThePrimaryAndFlushesInOrder) {
  std::array<uint8_t, 20> primaryStorage{};
  std::array<uint8_t, 40> secondaryStorage{};
  BtEventBuffer primary(primaryStorage.data(), primaryStorage.size());
  BtEventBuffer secondary(secondaryStorage.data(), secondaryStorage.size());
  std::vector<uint8_t> sentCodes;
  BtEventBufferManager manager(
      primary, secondary, [&](const uint8_t* event, size_t) { sentCodes.push_back(event[0]); });
  for (uint8_t code = 1; code <= 5; ++code) {
    const Bytes event = Event(code, 8);  // 10 bytes
    EXPECT_EQ(manager.addEventToBuffer(event.data(), event.size()), code <= 5) << int(code);
  }
  // Events 1 to 4 now fill the secondary, while the fifth sits alone in the primary.
  EXPECT_EQ(secondary.getBufferSize(), 40u);
  const Bytes sixth = Event(6, 8);
  // The sixth fits beside the fifth, so the full secondary does not matter yet.
  EXPECT_TRUE(manager.addEventToBuffer(sixth.data(), sixth.size()));
  const Bytes seventh = Event(7, 8);
  // The primary is full and its 20 bytes cannot move, so the seventh is lost and must be absent
  // from the flushed codes.
  EXPECT_FALSE(manager.addEventToBuffer(seventh.data(), seventh.size()));  // no room anywhere
  manager.flushEvents();
  EXPECT_EQ(sentCodes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(primary.getBufferSize() + secondary.getBufferSize(), 0u);
}

}  // namespace
}  // namespace chre
