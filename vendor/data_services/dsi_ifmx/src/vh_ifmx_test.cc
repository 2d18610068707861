// libifmx_vh against the daemon's end of the socket: events broadcast by the
// daemon reach the caller's function; the drop-count query's request.

#include "dsi_ifmx/vh_ifmx.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "diag/msg.h"
#include "testing/daemon_end.h"

namespace Ifmx {
namespace {

using testing::get32;

// Drives the vendor-hook client library against a daemon end owned by the fixture and checks both
// directions of the socket. Events go from broadcast() to the client, whose reader thread calls
// onEvent(); that stores copies in a process-wide list, and the test thread collects them with
// waitFor(). The drop-count query goes the other way: the test presets reply values, then inspects
// the request the daemon end received. The list, the log and the client registration outlive a
// test, so the fixture resets them around each one.
struct Delivered {
  int event;
  vh_ifmx_event_info info;
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<Delivered> g_delivered;

void onEvent(int event, vh_ifmx_event_info* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_delivered.push_back({event, *info});
  g_changed.notify_all();
}

// Waits (bounded: a failure, not a timing) for `count` deliveries.
std::vector<Delivered> waitFor(size_t count) {
  std::unique_lock<std::mutex> lock(g_mutex);
  // The predicate also covers deliveries made before the wait starts. On timeout the shorter list
  // is returned, so callers must check its size before indexing.
  g_changed.wait_for(lock, std::chrono::seconds(10),
                     [count] { return g_delivered.size() >= count; });
  return g_delivered;
}

class VhShimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon_.start());
    std::lock_guard<std::mutex> lock(g_mutex);
    g_delivered.clear();
    diag::clear();
  }
  void TearDown() override { vhDeInitVhEventClient(); }

  testing::DaemonEnd daemon_;
};

TEST_F(VhShimTest, DaemonEventsReachTheCallersFunction) {
  ASSERT_EQ(vhInitVhEventClient(reinterpret_cast<void*>(&onEvent)), 0);
  EXPECT_TRUE(is_vh_client_init);
  EXPECT_EQ(vhInitVhEventClient(reinterpret_cast<void*>(&onEvent)), 0) << "already registered";
  // A broadcast made before the daemon end has its subscriber could reach nobody, and waitFor()
  // would then run into its timeout.
  ASSERT_TRUE(daemon_.waitForSubscribers(1));

  IfmxEventInfo event;
  std::memset(&event, 0, sizeof(event));
  // Event 26 must reach the caller as 6, and mask 0x102 (bits 1 and 8) as 0x201 (bits 0 and 9):
  // the library renumbers both.
  event.event = 26;
  event.field_mask = 0x102;
  event.link = 5;
  const uint32_t mtu[3] = {1500, 1280, 9};
  std::memcpy(reinterpret_cast<uint8_t*>(&event) + 576, mtu, sizeof(mtu));
  daemon_.server().broadcast(event);
  // The mask is still 0x102 here, yet the caller must get event 0 with mask 0: an unhandled code
  // is still delivered, but without its mask.
  event.event = 30;
  daemon_.server().broadcast(event);

  auto delivered = waitFor(2);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].event, 6);
  EXPECT_EQ(delivered[0].info.field_mask, 0x201u);
  EXPECT_EQ(delivered[0].info.link, 5u);
  EXPECT_EQ(delivered[0].info.mtu[0], 1500u);
  EXPECT_EQ(delivered[0].info.mtu[2], 9u);
  EXPECT_EQ(delivered[1].event, 0);
  EXPECT_EQ(delivered[1].info.field_mask, 0u);
  EXPECT_TRUE(diag::contains("EVENT_VENDOR_HOOK_MODEM_IS received"));
  EXPECT_TRUE(diag::contains("we don't handle event 30 at present"));

  // Releasing joins the reader thread, so the callback's last lines are in.
  EXPECT_EQ(vhDeInitVhEventClient(), 0);
  EXPECT_TRUE(diag::contains(">>>vh_ifmx_cb EXIT with suc"));
  EXPECT_TRUE(diag::contains(">>>vh_ifmx_cb EXIT with err"));
  EXPECT_FALSE(is_vh_client_init);
  EXPECT_EQ(vh_clnt_hndl, nullptr);
}

TEST_F(VhShimTest, DropCountRequestNamesTheDataLink) {
  uint8_t first = 0;
  uint8_t second = 0;
  EXPECT_EQ(vhCmdQueryDropCount("rmnet_data3", &first, &second), -1);
  EXPECT_TRUE(diag::contains("Client not initialized"));
  EXPECT_TRUE(daemon_.received().empty());

  ASSERT_EQ(vhInitVhEventClient(reinterpret_cast<void*>(&onEvent)), 0);
  daemon_.setVendorResponse(12, 100);
  daemon_.setVendorResponse(19, 2);
  daemon_.setVendorResponse(20, 11);
  daemon_.setVendorResponse(21, 22);
  ASSERT_EQ(vhCmdQueryDropCount("rmnet_data3", &first, &second), 0);
  EXPECT_EQ(first, 11);
  EXPECT_EQ(second, 22);
  daemon_.setVendorResponse(19, 1);
  EXPECT_EQ(vhCmdQueryDropCount("wlan0", nullptr, nullptr), -1);
  EXPECT_TRUE(diag::contains("VH command (100) failed"));

  auto received = daemon_.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(get32(received[0].request.data(), 12), 100u);
  // rmnet_data3 goes out as 4, one above the number in its name; wlan0 has no such number and goes
  // out as 255, with byte 18 set to 1.
  EXPECT_EQ(received[0].request[16], 4);
  EXPECT_EQ(received[0].request[17], 1);
  EXPECT_EQ(received[0].request[18], 0);
  EXPECT_EQ(received[1].request[16], 255);
  EXPECT_EQ(received[1].request[18], 1);
}

}  // namespace
}  // namespace Ifmx
