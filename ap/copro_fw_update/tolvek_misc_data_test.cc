// The misc-data transfer against the co-processor's end of the custom-data
// channel, played by a thread of the test that answers every packet: the
// packets a resource is cut into, the CRC, and the failures that end a
// resource or the transfer. The host's response wait runs on the virtual
// clock, which the peer moves once it has answered.
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_fw_updater.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/tolvek_zlink.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "testing/image_fixture.h"
#include "testing/peer_node.h"

namespace {

using namespace std::chrono_literals;
using Status = tolvek_fw_updater::Status;

// One packet as the peer received it. The first four fields are the little-endian words at offsets
// 0, 4, 8 and 12, and `size` counts the whole packet, header included. `crc_word` is the word at
// offset 16, or 0 when the packet has fewer than 20 bytes; it is a CRC just for SHM_CRC, and the
// first data bytes for the others.
struct Packet {
  uint32_t kind, type, length, sequence;
  size_t size;
  uint32_t crc_word;
};

// Answers each packet with status `answer(packet)` and `limit`.
class MiscPeer {
 public:
  using Answer = std::function<uint32_t(const Packet&)>;
  // The thread starts in the body, after the other members exist. `answer` runs on that thread, so
  // it should depend on the packet alone.
  MiscPeer(uint32_t limit, Answer answer) : limit_(limit), answer_(std::move(answer)) {
    thread_ = std::thread([this] {
      if (!node_.Accept()) return;
      // Each idle receive lasts 10ms at most, so a stop request is noticed soon after the host
      // falls silent.
      while (!stop_.load()) {
        std::optional<std::vector<uint8_t>> bytes = node_.Receive(10ms);
        if (!bytes) {
          // A host that began its wait on the clock only after the step
          // below gave up waiting for it is woken here.
          if (pw::chrono::stl::WaitForVirtualWaiters(1, 0ms)) {
            hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond / 100);
          }
          continue;
        }
        Packet packet{dfu_read_le32(&(*bytes)[0]),
                      dfu_read_le32(&(*bytes)[4]),
                      dfu_read_le32(&(*bytes)[8]),
                      dfu_read_le32(&(*bytes)[12]),
                      bytes->size(),
                      bytes->size() >= 20 ? dfu_read_le32(&(*bytes)[16]) : 0};
        {
          // The packet is recorded before its answer goes out: once the host has seen the answer,
          // packets() already holds the packet, and a test may read the list as soon as the
          // transfer returns.
          std::lock_guard<std::mutex> lock(mutex_);
          packets_.push_back(packet);
        }
        // An answer is 24 bytes: 16 zero bytes, the status at offset 16 and, for SHM_START alone,
        // the packet limit at offset 20.
        std::vector<uint8_t> answer(24, 0);
        dfu_write_le32(&answer[16], answer_(packet));
        dfu_write_le32(&answer[20], packet.kind == SHM_START ? limit_ : 0);
        node_.Send(answer);
        // Virtual time stands still unless moved, so the peer gives the host up to 50ms of real
        // time to begin its wait and then steps the clock by a hundredth of a virtual second.
        if (pw::chrono::stl::WaitForVirtualWaiters(1, 50ms)) {
          hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond / 100);
        }
      }
    });
  }
  // The flag is set before the join, since the loop ends by reading it.
  ~MiscPeer() {
    stop_ = true;
    thread_.join();
  }
  std::vector<Packet> packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }

 private:
  copro_testing::PeerNode node_{kZlinkCustomDataChannel};
  uint32_t limit_;
  Answer answer_;
  std::mutex mutex_;
  std::vector<Packet> packets_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Keeps the SHM reports, with texts[i] and statuses[i] belonging to one report. The lock lets
// reports arrive on a thread other than the test's.
class Reports : public tolvek_fw_updater::Callback {
 public:
  void handleDFUResponse(const std::string&, Status) override {}
  void handleSHMResponse(const std::string& text, Status status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    texts.push_back(text);
    statuses.push_back(status);
  }
  void onDFUStateRecived(DFUState) override {}
  // Text and status must match in the same report; a match of each in different reports does not
  // count.
  bool Has(const std::string& text, Status status) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] == text && statuses[i] == status) return true;
    }
    return false;
  }
  std::mutex mutex_;
  std::vector<std::string> texts;
  std::vector<Status> statuses;
};

uint32_t ZlibCrc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Members are destroyed in reverse order, so the updater goes first, while the path root, the
// clock and the log capture it runs under still exist.
class MiscDataTest : public ::testing::Test {
 protected:
  // The parameter is unused in the body; it makes the caller have a peer running before the
  // transfer starts. The tests expect 1 for success and 0 for failure.
  int Transfer(MiscPeer& peer) {
    (void)peer;
    updater_.startTolvekSHMUpdater(reports_);
    return updater_.tolvekMiscDataUpdateReq();
  }
  // Counts entries, not occurrences: an entry holding the text twice adds one.
  size_t Logged(const std::string& text) const {
    size_t n = 0;
    for (const auto& entry : log_.Entries()) n += entry.text.find(text) != std::string::npos;
    return n;
  }

  vek::pathroot::TempRoot root_{"copro_misc_"};
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  tolvek_fw_updater updater_;
};

// The limit covers the 16-byte header too, so 4096 leaves 4080 data bytes and 50 leaves 34. 10000
// bytes thus become 4080 + 4080 + 1840, and 8161 leaves a last packet of a single byte. A resource
// that fits in one packet is sent as SHM_LAST with no SHM_DATA before it.
TEST_F(MiscDataTest, ResourcesAreCutToThePeersLimit) {
  struct Case {
    size_t size;
    uint32_t limit;
    std::vector<std::pair<uint32_t, uint32_t>> packets;  // kind, data length
  } cases[] = {
      {4080, 4096, {{SHM_LAST, 4080}}},
      {10000, 4096, {{SHM_DATA, 4080}, {SHM_DATA, 4080}, {SHM_LAST, 1840}}},
      {8161, 4096, {{SHM_DATA, 4080}, {SHM_DATA, 4080}, {SHM_LAST, 1}}},
      {5000, 0, {{SHM_DATA, 4080}, {SHM_LAST, 920}}},  // no limit given: 4096
      {100, 50, {{SHM_DATA, 34}, {SHM_DATA, 34}, {SHM_LAST, 32}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string resource = copro_testing::Pattern(c.size, 7);
    // No other resource file is written under the fresh root, so the packets between start and
    // finish belong to this one.
    copro_testing::WriteFile(kTolvekBtFirmwareFile, resource);
    int result = 0;
    std::vector<Packet> sent;
    {
      MiscPeer peer(c.limit, [](const Packet&) { return 0u; });
      result = Transfer(peer);
      // The list is copied out while the peer is alive, as the checks run after its scope has
      // closed.
      sent = peer.packets();
      updater_.endTolvekSHMUpdater();
    }
    EXPECT_EQ(result, 1);
    // An ASSERT, because the indexing below relies on the count. The 100-byte case with limit 50
    // has three data packets and so six in all.
    ASSERT_EQ(sent.size(), c.packets.size() + 3);  // start, data..., CRC, finish
    EXPECT_EQ(sent[0].kind, SHM_START);
    EXPECT_EQ(sent[0].length, c.size);
    for (size_t i = 0; i < c.packets.size(); ++i) {
      const Packet& p = sent[1 + i];
      EXPECT_EQ(p.kind, c.packets[i].first);
      EXPECT_EQ(p.length, c.packets[i].second);
      EXPECT_EQ(p.size, c.packets[i].second + 16u);
      // Data packets are numbered from 1 within a resource, and SHM_LAST continues the same count.
      EXPECT_EQ(p.sequence, i + 1);
      EXPECT_EQ(p.type, OFFLOAD_BT_FW);
    }
    EXPECT_EQ(sent[sent.size() - 2].kind, SHM_CRC);
    EXPECT_EQ(sent[sent.size() - 2].crc_word, ZlibCrc(resource));
    EXPECT_EQ(sent.back().kind, SHM_FINISH);
    EXPECT_TRUE(reports_->Has("### Tolvek Misc Data Resources Update finished. ###",
                              Status::STATUS_SUCCESS));
  }
}

// Status 9 on each start leads to three starts and nothing else: no data, CRC or finish follows a
// refused start.
TEST_F(MiscDataTest, RefusedStartFailsTheResourceThreeTimes) {
  copro_testing::WriteFile(kTolvekBtFirmwareFile, copro_testing::Pattern(300, 1));
  MiscPeer peer(4096, [](const Packet& p) { return p.kind == SHM_START ? 9u : 0u; });
  EXPECT_EQ(Transfer(peer), 0);
  const std::vector<Packet> sent = peer.packets();
  ASSERT_EQ(sent.size(), 3u);
  for (const Packet& p : sent) EXPECT_EQ(p.kind, SHM_START);
  EXPECT_EQ(Logged("send_start_data_buffer failed with : 9"), 3u);
  EXPECT_TRUE(
      reports_->Has("### Tolvek Misc Data Resources Update Failed. ###", Status::STATUS_ERROR));
}

// Two resources are present and just the first is refused, so a later resource that succeeds must
// not hide the earlier failure. The transfer then returns 0 and sends no SHM_FINISH.
TEST_F(MiscDataTest, AnyFailedResourceFailsTheTransfer) {
  struct Case {
    const char* name;
    std::function<uint32_t(const Packet&)> answer;
  } cases[] = {
      // The first resource's CRC is refused; the last one goes.
      {"first CRC",
       [](const Packet& p) { return p.kind == SHM_CRC && p.type == OFFLOAD_BT_FW ? 4u : 0u; }},
      // The last packet of the first resource is refused.
      {"first last packet",
       [](const Packet& p) { return p.kind == SHM_LAST && p.type == OFFLOAD_BT_FW ? 3u : 0u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 5000 bytes are cut into 4080 and 920, so the refused SHM_LAST comes after an accepted
    // SHM_DATA.
    copro_testing::WriteFile(kTolvekBtFirmwareFile, copro_testing::Pattern(5000, 1));
    copro_testing::WriteFile(kTolvekBtNvFile, copro_testing::Pattern(200, 2));
    // The fixture is shared by the cases; the failure report of the first would otherwise satisfy
    // the check in the second.
    reports_->texts.clear();
    reports_->statuses.clear();
    std::vector<Packet> sent;
    // Starts at the success value, so the 0 expected below has to come from the transfer.
    int result = 1;
    {
      MiscPeer peer(4096, c.answer);
      result = Transfer(peer);
      sent = peer.packets();
      updater_.endTolvekSHMUpdater();
    }
    EXPECT_EQ(result, 0);
    for (const Packet& p : sent) EXPECT_NE(p.kind, SHM_FINISH);
    EXPECT_TRUE(
        reports_->Has("### Tolvek Misc Data Resources Update Failed. ###", Status::STATUS_ERROR));
    EXPECT_FALSE(reports_->Has("### Tolvek Misc Data Resources Update finished. ###",
                               Status::STATUS_SUCCESS));
  }
}

// Covers both ends of a transfer. With no resource file the peer sees no packet and the transfer
// is reported as failed; with one 20-byte resource that is accepted, a refused SHM_FINISH alone
// turns the result into 0.
TEST_F(MiscDataTest, NoResourceSendsNothingAndRefusedFinishReportsNoSuccess) {
  {
    MiscPeer peer(4096, [](const Packet&) { return 0u; });
    EXPECT_EQ(Transfer(peer), 0);
    EXPECT_TRUE(peer.packets().empty());
    EXPECT_TRUE(
        reports_->Has("### Tolvek Misc Data Resources Update Failed. ###", Status::STATUS_ERROR));
    updater_.endTolvekSHMUpdater();
  }
  copro_testing::WriteFile(kTolvekBtNvFile, copro_testing::Pattern(20, 2));
  MiscPeer peer(4096, [](const Packet& p) { return p.kind == SHM_FINISH ? 1u : 0u; });
  EXPECT_EQ(Transfer(peer), 0);
  EXPECT_EQ(peer.packets().back().kind, SHM_FINISH);
  EXPECT_FALSE(
      reports_->Has("### Tolvek Misc Data Resources Update finished. ###", Status::STATUS_SUCCESS));
}

}  // namespace
