/*
 * Tests splitting, reassembly, batching, nesting limits and alignment by feeding built messages
 * into a receiver that records what it dispatches. Small helpers build messages as byte vectors,
 * so a test can give them wrong headers, nest them or place them at a chosen address. Most tests
 * then compare the recorded payloads, the returned codes and the receiver's counters. The last
 * ones check that the outgoing message classes produce messages the same receive path understands.
 */
#include "vud/vud_msg_frag.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_tx_msg.h"

namespace vud {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Envelope(VudMsgType type, const Bytes& data) {
  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(CreateVudMsg(fbb, type, fbb.CreateVector(data)));
  return Bytes(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

// Takes the header values as given, without checking them against the chunk, so tests can build
// fragments that must be refused.
Bytes Frag(uint32_t total, int32_t offset, const Bytes& chunk) {
  flatbuffers::FlatBufferBuilder fbb;
  VudMsgBuildFrag(fbb, total, offset, chunk.data(), chunk.size());
  return Bytes(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

Bytes Batch(const std::vector<Bytes>& msgs) {
  flatbuffers::FlatBufferBuilder inner;
  std::vector<flatbuffers::Offset<VudMsgBatchEntry>> entries;
  for (const Bytes& m : msgs) {
    // An offset of 0 leaves the field out of the FlatBuffer, so an empty message becomes an entry
    // whose msg_data() is null.
    entries.push_back(CreateVudMsgBatchEntry(inner, m.empty() ? 0 : inner.CreateVector(m)));
  }
  inner.Finish(CreateVudMsgBatch(inner, inner.CreateVector(entries)));
  return Envelope(VudMsgType::Batch,
                  Bytes(inner.GetBufferPointer(), inner.GetBufferPointer() + inner.GetSize()));
}

// Stands in for a real endpoint: it ends the receive path and keeps a copy of each payload, since
// the message itself may be gone once ProcessMsg returns.
class Recorder : public VudMsgReceiver {
 public:
  std::vector<Bytes> got;
  bool all_aligned = true;

 protected:
  VudErr DispatchMsg(const VudMsg* msg, bool) override {
    // Stays false after one misaligned payload, so a single check at the end covers all messages.
    all_aligned = all_aligned && VudMsgIsAligned(msg->data());
    got.emplace_back(msg->data()->begin(), msg->data()->end());
    return kErrNone;
  }
};

// `msg` placed `offset` bytes past an 8-byte boundary.
struct Placed {
  // The 16 spare bytes cover the worst case of 7 to reach the boundary plus an offset of up to 7.
  // storage is declared before at because at is initialized from it.
  Placed(const Bytes& msg, size_t offset) : storage(msg.size() + 16), at(storage.data() + offset) {
    // Moves up to the next multiple of 8: an address with remainder 3 gets 5 added, and one with
    // remainder 0 gets (8 - 0) % 8 = 0.
    at += (8 - reinterpret_cast<uintptr_t>(storage.data()) % 8) % 8;
    std::copy(msg.begin(), msg.end(), at);
  }
  Bytes storage;
  uint8_t* at;
};

// A 3 KB event message carrying `pattern`-derived bytes.
Bytes BigMsg(size_t n, uint8_t pattern) {
  Bytes data(n);
  // With a pattern of 1 the bytes run 1, 8, 15 and so on. 7 is odd, so the sequence repeats only
  // after 256 bytes and a misplaced chunk shows up in the comparison.
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + pattern);
  return Envelope(VudMsgType::Event, data);
}

TEST(VudMsgFragTest, SplitsIntoFullChunksAndReassembles) {
  const size_t max = 255;
  const size_t h = VudMsgFragOverhead();
  ASSERT_LT(h, max);
  Bytes whole = BigMsg(3000, 1);
  std::vector<Bytes> frags;
  ASSERT_EQ(VudMsgSplitIntoFrags(whole.data(), whole.size(), max,
                                 [&](const uint8_t* p, size_t n) {
                                   frags.emplace_back(p, p + n);
                                   return kErrNone;
                                 }),
            kErrNone);
  // The fewest fragments possible, by division rounded up: 3040 bytes with room for 151 in each
  // need (3040 + 150) / 151 = 21.
  ASSERT_GE(frags.size(), (whole.size() + (max - h) - 1) / (max - h));
  Recorder rx;
  int32_t next = 0;
  for (size_t i = 0; i < frags.size(); ++i) {
    EXPECT_LE(frags[i].size(), max);
    const VudMsg* msg;
    ASSERT_EQ(VudMsgGet(frags[i].data(), frags[i].size(), &msg), kErrNone);
    const VudMsgFrag* frag;
    ASSERT_EQ(VudMsgGet(msg->data(), &frag), kErrNone);
    EXPECT_EQ(frag->frag_id(), 1);
    EXPECT_EQ(frag->total_size(), int(whole.size()));
    // Offsets must follow on without gaps, since the receiver refuses anything else.
    EXPECT_EQ(frag->frag_offset(), next);
    // Full chunks lose at most the padding that the measured overhead
    // did not cover.
    if (i + 1 < frags.size()) {
      EXPECT_GE(frag->data()->size() + 4, max - h);
    }
    next += int32_t(frag->data()->size());
    EXPECT_EQ(rx.ProcessMsg(frags[i].data(), frags[i].size(), true), kErrNone);
  }
  ASSERT_EQ(rx.got.size(), 1u);
  const VudMsg* orig;
  ASSERT_EQ(VudMsgGet(whole.data(), whole.size(), &orig), kErrNone);
  EXPECT_EQ(rx.got[0], Bytes(orig->data()->begin(), orig->data()->end()));
  EXPECT_EQ(rx.rx_stat().rx_fragmented_msg_count, 1u);
  // The finished reassembler must be gone, or the next message would count as replacing an
  // abandoned one.
  EXPECT_FALSE(rx.reassembly_in_progress());
}

TEST(VudMsgFragTest, SplitStopsAtFirstRefusalAndNeedsRoomForHeader) {
  Bytes whole = BigMsg(1000, 2);
  int pushed = 0;
  // The second push fails, its error becomes the result of the split, and no third fragment is
  // offered.
  EXPECT_EQ(VudMsgSplitIntoFrags(
                whole.data(), whole.size(), 255,
                [&](const uint8_t*, size_t) { return ++pushed == 2 ? kErrTooMany : kErrNone; }),
            kErrTooMany);
  EXPECT_EQ(pushed, 2);
  // A limit equal to the overhead leaves no room for data, so the split fails before it calls the
  // sink.
  EXPECT_EQ(VudMsgSplitIntoFrags(whole.data(), whole.size(), VudMsgFragOverhead(),
                                 [](const uint8_t*, size_t) { return kErrNone; }),
            kErrNoSpace);
}

TEST(VudMsgFragTest, RefusedFragmentsKeepTheReassembly) {
  Bytes whole = BigMsg(600, 3);
  const uint32_t total = uint32_t(whole.size());
  // 207 is simply where the message is cut. The second part is valid only at that offset.
  Bytes a(whole.begin(), whole.begin() + 207), b(whole.begin() + 207, whole.end());
  Recorder rx;
  // A later fragment first.
  Bytes late = Frag(total, 207, b);
  EXPECT_EQ(rx.ProcessMsg(late.data(), late.size(), true), kErrUnavailable);
  // An abandoned start, replaced by a new one.
  Bytes first = Frag(total, 0, a);
  EXPECT_EQ(rx.ProcessMsg(first.data(), first.size(), true), kErrNone);
  // A second start replaces the first, which counts as abandoned and not as an error.
  EXPECT_EQ(rx.ProcessMsg(first.data(), first.size(), true), kErrNone);
  EXPECT_EQ(rx.rx_stat().abandoned_fragmented_msg_count, 1u);
  struct Bad {
    int32_t offset;
    Bytes data;
  };
  // Each of these breaks one rule of AddFrag. The first has the right offset but is one byte
  // longer than the space left.
  const Bad bad[] = {
      {207, Bytes(b.size() + 1, 0)},  // past the announced size
      {100, b},                       // wrong offset
      {-5, b},
  };
  for (const Bad& c : bad) {
    Bytes f = Frag(total, c.offset, c.data);
    EXPECT_EQ(rx.ProcessMsg(f.data(), f.size(), true), kErrInvalidMsg) << c.offset;
  }
  // No data at all.
  flatbuffers::FlatBufferBuilder fb;
  // The data argument is left out, so the fragment's data() is null and not merely empty.
  fb.Finish(CreateVudMsgFrag(fb, 1, int(total), 207));
  Bytes empty = Envelope(VudMsgType::Frag,
                         Bytes(fb.GetBufferPointer(), fb.GetBufferPointer() + fb.GetSize()));
  EXPECT_EQ(rx.ProcessMsg(empty.data(), empty.size(), true), kErrInvalidMsg);
  // One early fragment, three bad ones and one without data make five.
  EXPECT_EQ(rx.rx_stat().rx_frag_err_count, 5u);
  EXPECT_TRUE(rx.reassembly_in_progress());
  // The fragment refused at the start now fits, which shows that the refusals in between left the
  // reassembly intact.
  EXPECT_EQ(rx.ProcessMsg(late.data(), late.size(), true), kErrNone);
  ASSERT_EQ(rx.got.size(), 1u);
}

TEST(VudMsgFragTest, AnnouncedSizeIsBoundedBeforeAllocation) {
  Recorder rx;
  // 0 and -1 are stopped by the sign check in ProcessFragMsg, and the larger values by the limit
  // in Create. The casts to unsigned and back keep -1 unchanged.
  for (int32_t total : {0, -1, int32_t(kVudMsgMaxReassemblySize + 1), INT32_MAX}) {
    Bytes f = Frag(uint32_t(total), 0, Bytes(4, 1));
    EXPECT_EQ(rx.ProcessMsg(f.data(), f.size(), true), kErrInvalidMsg) << total;
    EXPECT_FALSE(rx.reassembly_in_progress());
  }
}

TEST(VudMsgFragTest, BatchSkipsEmptyEntriesAndUnpacksFragmentedBatch) {
  Bytes m1 = Envelope(VudMsgType::Event, {1});
  Bytes m3 = Envelope(VudMsgType::Event, {3});
  Bytes batch = Batch({m1, {}, m3});
  Recorder rx;
  EXPECT_EQ(rx.ProcessMsg(batch.data(), batch.size(), true), kErrNone);
  ASSERT_EQ(rx.got.size(), 2u);
  EXPECT_EQ(rx.got[0], Bytes{1});
  EXPECT_EQ(rx.got[1], Bytes{3});
  // Three entries are counted although only two are delivered, because the empty one is included.
  EXPECT_EQ(rx.rx_stat().rx_batched_msg_count, 3u);
  // The same batch arriving as fragments.
  rx.got.clear();
  // Eight bytes above the overhead leaves very small chunks, so the batch arrives in many pieces.
  // It must be unpacked only once all of them are there.
  ASSERT_EQ(
      VudMsgSplitIntoFrags(batch.data(), batch.size(), VudMsgFragOverhead() + 8,
                           [&](const uint8_t* p, size_t n) { return rx.ProcessMsg(p, n, true); }),
      kErrNone);
  EXPECT_EQ(rx.got.size(), 2u);
}

TEST(VudMsgFragTest, NestingIsBounded) {
  Bytes msg = Envelope(VudMsgType::Event, {9});
  // Each pass wraps one more batch around the event. The innermost batch is entered with depth_ at
  // the limit minus one, which is still allowed.
  for (int i = 0; i < kVudMsgMaxNesting; ++i) msg = Batch({msg});
  Recorder rx;
  EXPECT_EQ(rx.ProcessMsg(msg.data(), msg.size(), true), kErrNone);
  EXPECT_EQ(rx.got.size(), 1u);
  msg = Batch({msg});
  rx.got.clear();
  // One batch more and the innermost is refused. Its error is dropped by the batch around it, so
  // the result is still kErrNone and only the empty record shows the refusal.
  EXPECT_EQ(rx.ProcessMsg(msg.data(), msg.size(), true), kErrNone);
  EXPECT_TRUE(rx.got.empty());
}

TEST(VudMsgAlignTest, MisalignedBufferIsRefusedNotRead) {
  const Bytes msg = Envelope(VudMsgType::Event, {1, 2, 3});
  for (size_t offset : {1, 2, 3, 5}) {
    Placed p(msg, offset);
    // Starts as a non-null value, so the test can see that a failed VudMsgGet sets it to null.
    const VudMsg* out = reinterpret_cast<const VudMsg*>(1);
    EXPECT_EQ(VudMsgGet(p.at, msg.size(), &out), kErrInvalidMsg) << offset;
    EXPECT_EQ(out, nullptr);
  }
  // Offset 4 from an 8-byte boundary is accepted, so messages need no more than 4-byte alignment.
  Placed p(msg, 4);
  const VudMsg* out = nullptr;
  EXPECT_EQ(VudMsgGet(p.at, msg.size(), &out), kErrNone);
}

// A link hands messages over at any address: the receiver reads them from
// aligned storage, whole, in fragments and in batches.
TEST(VudMsgAlignTest, ReceiverReadsMessagesAtEveryOffset) {
  const Bytes event = Envelope(VudMsgType::Event, {1, 2, 3});
  const Bytes batch = Batch({event, Envelope(VudMsgType::Event, {4})});
  const Bytes big = BigMsg(600, 3);
  for (size_t offset = 0; offset < 8; ++offset) {
    Recorder rx;
    Placed e(event, offset);
    EXPECT_EQ(rx.ProcessMsg(e.at, event.size(), true), kErrNone) << offset;
    Placed b(batch, offset);
    EXPECT_EQ(rx.ProcessMsg(b.at, batch.size(), true), kErrNone) << offset;
    ASSERT_EQ(VudMsgSplitIntoFrags(big.data(), big.size(), 200,
                                   [&](const uint8_t* f, size_t n) {
                                     // The placed copy is destroyed when the lambda returns, so
                                     // the receiver must have taken the fragment's bytes by then.
                                     Placed pf(Bytes(f, f + n), offset);
                                     return rx.ProcessMsg(pf.at, n, true);
                                   }),
              kErrNone);
    // One event on its own, two from the batch and one reassembled from fragments.
    ASSERT_EQ(rx.got.size(), 4u) << offset;
    EXPECT_EQ(rx.got[0], (Bytes{1, 2, 3}));
    EXPECT_EQ(rx.got[1], (Bytes{1, 2, 3}));
    EXPECT_EQ(rx.got[2], Bytes{4});
    EXPECT_EQ(rx.got[3].size(), 600u);
    EXPECT_TRUE(rx.all_aligned) << offset;
    EXPECT_EQ(rx.rx_stat().rx_frag_err_count, 0u);
  }
}

TEST(VudMsgAlignTest, MisalignedMessageWithoutMemoryForTheCopyIsDropped) {
  const Bytes event = Envelope(VudMsgType::Event, {1});
  Placed p(event, 1);
  Recorder rx;
  testing::FailAllocationsAfter(0);
  // At offset 1 the message needs an aligned copy, and kErrNoMem comes from that allocation. The
  // check is an EXPECT, so allocations are restored below even if it fails.
  EXPECT_EQ(rx.ProcessMsg(p.at, event.size(), true), kErrNoMem);
  testing::StopFailingAllocations();
  EXPECT_TRUE(rx.got.empty());
  // The same message now succeeds, so the failure left nothing behind in the receiver.
  EXPECT_EQ(rx.ProcessMsg(p.at, event.size(), true), kErrNone);
  EXPECT_EQ(rx.got.size(), 1u);
}

TEST(VudTxMsgFragTest, CarriesItsHeaderAndTheWakeUpFlag) {
  const Bytes chunk = {9, 8, 7, 6, 5};
  VudTxMsgFrag frag;
  frag.SetFragId(1);
  frag.SetTotalSize(300);
  frag.SetFragOffset(20);
  frag.SetFragData(chunk.data(), chunk.size());
  frag.SetNonWakeUp(true);
  // The outgoing class and VudMsgBuildFrag must agree on the size, or limits worked out with one
  // would not hold for the other.
  EXPECT_EQ(frag.GetSize(), Frag(300, 20, chunk).size());
  const VudMsg* msg = nullptr;
  ASSERT_EQ(VudMsgGet(frag.GetBufferPointer(), frag.GetSize(), &msg), kErrNone);
  EXPECT_EQ(msg->msg_type(), VudMsgType::Frag);
  const VudMsgFrag* f = nullptr;
  ASSERT_EQ(VudMsgGet(msg->data(), &f), kErrNone);
  EXPECT_EQ(f->frag_id(), 1);
  EXPECT_EQ(f->total_size(), 300);
  EXPECT_EQ(f->frag_offset(), 20);
  EXPECT_EQ(Bytes(f->data()->begin(), f->data()->end()), chunk);
  EXPECT_TRUE(frag.GetMsg()->non_wake_up());
  // The overhead is what a one-byte fragment adds, rounded up to 4.
  VudTxMsgFrag one;
  one.SetFragId(1);
  one.SetTotalSize(1);
  one.SetFragOffset(0);
  one.SetFragData(chunk.data(), 1);
  EXPECT_EQ(VudMsgFragOverhead(), ((one.GetSize() - 1) & ~size_t{3}) + 4);
}

TEST(VudTxMsgBatchTest, EntriesAreDeliveredInOrderAndTheCapacityHolds) {
  VudTxMsgBatch batch;
  ASSERT_EQ(batch.Init(2), kErrNone);
  VudTxMsg a, b, c;
  const uint8_t x = 1, y = 2;
  a.SetMsgType(VudMsgType::Event);
  a.SetData(&x, 1);
  b.SetMsgType(VudMsgType::Event);
  b.SetData(&y, 1);
  EXPECT_EQ(batch.AddMsg(&a), kErrNone);
  EXPECT_EQ(batch.AddMsg(&b), kErrNone);
  // Init(2) fixed the capacity, so the third message is refused and the first two stay in the
  // batch.
  EXPECT_EQ(batch.AddMsg(&c), kErrTooMany);
  // The counter belongs to the whole process and other tests raise it too, so only the difference
  // is checked.
  const uint64_t before = VudMsgGetBatchStat().rx_batched_msg_count.load();
  Recorder rx;
  EXPECT_EQ(rx.ProcessMsg(batch.GetBufferPointer(), batch.GetSize(), true), kErrNone);
  ASSERT_EQ(rx.got.size(), 2u);
  EXPECT_EQ(rx.got[0], Bytes{1});
  EXPECT_EQ(rx.got[1], Bytes{2});
  EXPECT_EQ(VudMsgGetBatchStat().rx_batched_msg_count.load(), before + 2);
}

TEST(VudTxMsgBatchTest, OverheadsAddUpToTheSizeOfABatch) {
  const size_t entry = VudMsgBatchEntryOverhead();
  const size_t msg = VudMsgBatchMsgOverhead();
  EXPECT_GT(entry, 0u);
  EXPECT_LT(entry, 64u);
  EXPECT_GT(msg, 0u);
  EXPECT_LT(msg, 64u);
  VudTxMsg empty;
  VudTxMsg e1;
  VudTxMsgBatch one;
  ASSERT_EQ(one.Init(1), kErrNone);
  ASSERT_EQ(one.AddMsg(&e1), kErrNone);
  // The sum must match exactly, not just bound the size, so a batch's size can be worked out
  // before it is built.
  EXPECT_EQ(one.GetSize(), msg + entry + empty.GetSize());
}

TEST(VudTxMsgTest, UninitializedDataIsFilledInPlace) {
  VudTxMsg m;
  m.SetMsgType(VudMsgType::CompactSampleBatch);
  // Returns room inside the message itself, and the bytes written there are sent without another
  // call to set them.
  uint8_t* p = m.AddUninitializedDataOfSize(3);
  ASSERT_NE(p, nullptr);
  p[0] = 4;
  p[1] = 5;
  p[2] = 6;
  Recorder rx;
  EXPECT_EQ(rx.ProcessMsg(m.GetBufferPointer(), m.GetSize(), true), kErrNone);
  ASSERT_EQ(rx.got.size(), 1u);
  EXPECT_EQ(rx.got[0], (Bytes{4, 5, 6}));
  // The message already has its data and has been read out, so a second request for room returns
  // null.
  EXPECT_EQ(m.AddUninitializedDataOfSize(3), nullptr);
}

}  // namespace
}  // namespace vud
