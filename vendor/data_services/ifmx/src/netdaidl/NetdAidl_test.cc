// The network daemon client against netd_host, a separate process on the
// Binder stand-in in the case's own network namespace (unshare -Urn): calls,
// records, the unreachable daemon, and the daemon's death and return.

#include "ifmx/NetdAidl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "binder_ndk/testing.h"
#include "ifmx/LogMgr.h"
#include "test_util.h"

namespace Ifmx {
namespace {

using aidl::android::system::net::netd::INetd;

std::string readFile(const char* path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

class NetdAidlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::binder_ndk::testing::TestRoot();
    LogMgr::clear();
    vek::binder_ndk::SetTransactionObserver(
        [this](AIBinder*, transaction_code_t code, binder_flags_t) {
          if (code == INetd::TRANSACTION_createNetwork) ++creates_;
          if (code == INetd::TRANSACTION_destroyNetwork) ++destroys_;
        });
  }
  void TearDown() override { vek::binder_ndk::SetTransactionObserver({}); }

  static void waitForLine(const std::string& text) {
    while (!LogMgr::contains(text)) {
      std::this_thread::yield();
    }
  }

  std::atomic<int> creates_{0};
  std::atomic<int> destroys_{0};
  NetdAidl& netd_ = NetdAidl::getInstance();
};

TEST_F(NetdAidlTest, WithoutTheDaemonEveryCallFailsAndRecordsStayLocal) {
  EXPECT_FALSE(netd_.createLocalNetwork());
  EXPECT_TRUE(LogMgr::contains("No valid netd instance present"));
  EXPECT_FALSE(netd_.setIpForwardEnable(true));
  EXPECT_FALSE(netd_.addInterfaceToLocalNetwork("lo"));
  EXPECT_FALSE(netd_.destroyLocalNetwork());

  ASSERT_TRUE(netd_.setLocalNetworkHandle(0x1234));
  EXPECT_EQ(netd_.getLocalNetworkHandle(), std::make_pair(uint64_t{0x1234}, true));
  EXPECT_EQ(netd_.getLocalNetworkMark(), std::make_pair(uint32_t{0}, true));
  EXPECT_FALSE(netd_.setLocalNetworkHandle(0x99));
  EXPECT_FALSE(netd_.createLocalNetwork());
  EXPECT_EQ(netd_.resetNetworks(), 0);
  EXPECT_FALSE(netd_.getLocalNetworkHandle().second);
  EXPECT_EQ(creates_, 0);
}

TEST_F(NetdAidlTest, CallsReachTheDaemonAndActInTheNamespace) {
  vek::binder_ndk::testing::ChildProcess daemon({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(netd_.getServiceHandle());
  EXPECT_TRUE(LogMgr::contains("Setup Netd death recipient instance"));

  ASSERT_TRUE(netd_.createLocalNetwork());
  EXPECT_EQ(netd_.getLocalNetworkHandle(), std::make_pair(uint64_t{100}, true));
  EXPECT_EQ(netd_.getLocalNetworkMark(), std::make_pair(uint32_t{100}, true));
  EXPECT_TRUE(LogMgr::contains("Created Local network with handle 0x64 and mark 0x64"));
  // A second creation does not reach the daemon.
  EXPECT_FALSE(netd_.createLocalNetwork());
  EXPECT_EQ(creates_, 1);

  EXPECT_TRUE(netd_.addInterfaceToLocalNetwork("lo"));
  EXPECT_FALSE(netd_.addInterfaceToLocalNetwork("nosuch0"));
  EXPECT_TRUE(netd_.removeInterfaceFromLocalNetwork("lo"));
  EXPECT_FALSE(netd_.removeInterfaceFromLocalNetwork("lo"));

  ASSERT_TRUE(netd_.setIpForwardEnable(true));
  EXPECT_EQ(readFile("/proc/sys/net/ipv4/ip_forward"), "1");
  EXPECT_EQ(readFile("/proc/sys/net/ipv6/conf/all/forwarding"), "1");
  ASSERT_TRUE(netd_.setIpForwardEnable(false));
  EXPECT_EQ(readFile("/proc/sys/net/ipv4/ip_forward"), "0");

  EXPECT_TRUE(netd_.destroyLocalNetwork());
  EXPECT_FALSE(netd_.destroyLocalNetwork());
  EXPECT_EQ(destroys_, 1);
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST_F(NetdAidlTest, AfterTheDaemonDiedAndCameBackTheRecordsAreKept) {
  {
    vek::binder_ndk::testing::ChildProcess daemon({VEK_NETD_HOST, "--until-stdin-eof"});
    ASSERT_TRUE(netd_.getServiceHandle());
    ASSERT_TRUE(netd_.createLocalNetwork());
    EXPECT_EQ(daemon.Stop(), 0);
  }
  waitForLine("Got Netd restart notification");
  EXPECT_FALSE(netd_.setIpForwardEnable(true));

  vek::binder_ndk::testing::ChildProcess back({VEK_NETD_HOST, "--until-stdin-eof"});
  while (!netd_.getNetdInstance()) {
    std::this_thread::yield();
  }
  EXPECT_EQ(netd_.getLocalNetworkHandle(), std::make_pair(uint64_t{100}, true));
  EXPECT_TRUE(netd_.setIpForwardEnable(true));
  EXPECT_EQ(back.Stop(), 0);
}

}  // namespace
}  // namespace Ifmx
