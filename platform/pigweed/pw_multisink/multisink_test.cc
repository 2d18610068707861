/*
 * These tests drive a sink on small stack buffers, so that a few short entries are enough to fill
 * the ring and force overwriting. They write through HandleEntry and read mostly through the Get
 * helper, checking status, text and both loss counts together. The expected numbers follow from
 * the two framing bytes each entry costs.
 */
#include "pw_multisink/multisink.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pw::multisink {
namespace {

ConstByteSpan Bytes(const std::string& s) { return as_bytes(span<const char>(s.data(), s.size())); }

std::string Text(ConstByteSpan bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct Read {
  Status status;
  std::string entry;
  uint32_t drops;
  uint32_t ingress_drops;
};

Read Get(MultiSink::Drain& drain, size_t buffer_size = 64) {
  std::vector<std::byte> buffer(buffer_size);
  uint32_t drops = 0, ingress = 0;
  Result<ConstByteSpan> entry = drain.GetEntry(ByteSpan(buffer), drops, ingress);
  // The text is copied into a string because the entry points into the local `buffer`, which is
  // gone after the return.
  return {entry.status(), entry.ok() ? Text(*entry) : "", drops, ingress};
}

class CountingListener : public MultiSink::Listener {
 public:
  int count = 0;

 protected:
  void OnNewEntryAvailable() override { ++count; }
};

TEST(MultiSinkTest, DrainsReadIndependentlyAndSlowOnesLearnTheirLosses) {
  // Each 4-byte entry takes 6 bytes: the ring holds 5 of them.
  std::byte storage[30];
  MultiSink sink(storage);
  MultiSink::Drain fast, slow;
  CountingListener listener;
  sink.AttachDrain(fast);
  sink.AttachDrain(slow);
  sink.AttachListener(listener);

  // The fast drain reads after each write, so it loses nothing although the last three writes
  // overwrite e0 to e2.
  for (int i = 0; i < 8; ++i) {
    sink.HandleEntry(Bytes("e" + std::to_string(i) + "__"));
    const Read r = Get(fast);
    ASSERT_TRUE(r.status.ok());
    EXPECT_EQ(r.entry, "e" + std::to_string(i) + "__");
    EXPECT_EQ(r.drops, 0u);
  }
  EXPECT_EQ(listener.count, 8);
  EXPECT_EQ(Get(fast).status, Status::OutOfRange());

  // The slow drain lost e0-e2 and then reads e3-e7.
  Read r = Get(slow);
  EXPECT_EQ(r.entry, "e3__");
  EXPECT_EQ(r.drops, 3u);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(Get(slow).entry, "e" + std::to_string(i) + "__");
  EXPECT_EQ(Get(slow).status, Status::OutOfRange());

  // A drain attached now starts at the oldest stored entry.
  MultiSink::Drain late;
  sink.AttachDrain(late);
  // Attaching sets the position to sequence id 3, so this drain starts at e3 without having missed
  // anything.
  EXPECT_EQ(Get(late).entry, "e3__");
  sink.DetachListener(listener);
  sink.HandleEntry(Bytes("more"));
  // Still 8: the entry was stored, but the listener was no longer in the list.
  EXPECT_EQ(listener.count, 8);
}

TEST(MultiSinkTest, PeekedEntryOverwrittenBeforePopIsCountedAsLost) {
  std::byte storage[30];
  MultiSink sink(storage);
  MultiSink::Drain drain;
  sink.AttachDrain(drain);
  sink.HandleEntry(Bytes("aaaa"));
  std::byte buffer[16];
  uint32_t drops, ingress;
  auto peeked = drain.PeekEntry(buffer, drops, ingress);
  ASSERT_TRUE(peeked.ok());
  // "aaaa" and bbb0 to bbb3 fill the 30 bytes; bbb4 then evicts "aaaa" and bbb5 evicts bbb0.
  for (int i = 0; i < 6; ++i) sink.HandleEntry(Bytes("bbb" + std::to_string(i)));
  // The pop succeeds because the drain's sequence id has not moved since the peek. It advances to
  // 1 while the oldest stored id is 2, hence the single drop below.
  EXPECT_TRUE(drain.PopEntry(*peeked).ok());
  const Read r = Get(drain);
  EXPECT_EQ(r.entry, "bbb1");
  EXPECT_EQ(r.drops, 1u);  // bbb0 went while "aaaa" was out
}

TEST(MultiSinkTest, OversizeEntriesAndSmallBuffers) {
  std::byte storage[30];
  MultiSink sink(storage);
  MultiSink::Drain drain;
  sink.AttachDrain(drain);
  // 29 bytes and 2 of framing make 31, one more than the ring holds.
  sink.HandleEntry(ConstByteSpan(storage, 29));  // larger than the ring with its framing
  EXPECT_EQ(sink.ingress_drop_count(), 1u);
  sink.HandleEntry(Bytes("0123456789"));
  sink.HandleEntry(Bytes("ok"));
  // Too long for the reader's buffer: skipped, and reported.
  Read r = Get(drain, 4);
  EXPECT_EQ(r.status, Status::ResourceExhausted());
  EXPECT_EQ(r.ingress_drops, 1u);
  r = Get(drain, 4);
  EXPECT_EQ(r.entry, "ok");
  // The failed read before this one already reported the refusal.
  EXPECT_EQ(r.ingress_drops, 0u);

  MultiSink::Drain detached;
  EXPECT_EQ(Get(detached).status, Status::FailedPrecondition());
}

TEST(MultiSinkTest, UnreadSize) {
  std::byte storage[64];
  MultiSink sink(storage);
  MultiSink::Drain drain;
  sink.AttachDrain(drain);
  EXPECT_EQ(drain.UnsafeGetUnreadEntriesSize(), 0u);
  sink.HandleEntry(Bytes("abc"));
  sink.HandleEntry(Bytes("de"));
  // 3 + 2 bytes for "abc" and 2 + 2 for "de".
  EXPECT_EQ(drain.UnsafeGetUnreadEntriesSize(), 9u);
  Get(drain);
  // The drain is now at offset 5 and the tail at 9.
  EXPECT_EQ(drain.UnsafeGetUnreadEntriesSize(), 4u);
  Get(drain);
  EXPECT_EQ(drain.UnsafeGetUnreadEntriesSize(), 0u);
}

}  // namespace
}  // namespace pw::multisink
