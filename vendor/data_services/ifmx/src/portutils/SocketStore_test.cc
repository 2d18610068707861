#include "ifmx/SocketStore.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/udp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "hostsim/clock.h"
#include "ports_fixture.h"
#include "pw_chrono_stl/time_source.h"

namespace Ifmx::testing {
namespace {

using connectivity_native::testing::blockCalls;
using connectivity_native::testing::blockedPorts;
using connectivity_native::testing::scriptBlockResults;

using SocketStoreTest = PortsTest;

TEST_F(SocketStoreTest, KindsOfOnePortShareOneBlockAndOneReservation) {
  SocketStore store;
  ASSERT_TRUE(store.addPort(6000, SocketStore::UDP_V4));
  ASSERT_TRUE(store.addPort(6000, SocketStore::TCP_V4));
  EXPECT_EQ(blockCalls(), 1);
  EXPECT_EQ(logCount("Updated ip_local_reserved_ports"), 1);
  EXPECT_EQ(reservedPorts(), "6000\n");
  EXPECT_EQ(store.totalPorts(), 2u);

  ASSERT_TRUE(store.deletePort(6000, SocketStore::UDP_V4));
  EXPECT_TRUE(store.findPort(6000, SocketStore::TCP_V4));
  EXPECT_EQ(blockedPorts(), std::set<uint16_t>{6000});
  EXPECT_EQ(reservedPorts(), "6000\n");

  ASSERT_TRUE(store.deletePort(6000, SocketStore::TCP_V4));
  EXPECT_FALSE(store.findPort(6000));
  EXPECT_TRUE(blockedPorts().empty());
  // The kernel keeps a list that is written empty: the store clears it.
  EXPECT_EQ(reservedPorts(), "\n");
  EXPECT_FALSE(store.deletePort(6000, SocketStore::TCP_V4));
  EXPECT_EQ(logCount("Cannot delete inexistent port 6000 type 4"), 1);
}

TEST_F(SocketStoreTest, AHeldKindAddedAgainFailsAndChangesNothing) {
  SocketStore store;
  ASSERT_TRUE(store.addPort(6001, SocketStore::TCP_V6));
  EXPECT_FALSE(store.addPort(6001, SocketStore::TCP_V6));
  EXPECT_EQ(logCount("Port 6001 with type 8 already exists"), 1);
  EXPECT_EQ(store.totalPorts(), 1u);
  EXPECT_EQ(blockCalls(), 1);
}

TEST_F(SocketStoreTest, HashesAndTheirInverse) {
  struct Case {
    uint32_t hash;
    uint16_t port;
    SocketStore::PortTypes kind;
    bool valid;
  };
  const Case cases[] = {
      {85779, 5060, SocketStore::TCP_V6, true},   {65536, 0, SocketStore::UDP_V4, true},
      {327679, 65535, SocketStore::TCP_V6, true}, {327680, 0, SocketStore::UDP_V4, false},
      {65535, 0, SocketStore::UDP_V4, false},
  };
  for (const Case& c : cases) {
    SocketStore::PortFromHash p = SocketStore::getPortFromHash(c.hash);
    EXPECT_EQ(p.valid, c.valid) << c.hash;
    EXPECT_EQ(p.port, c.port) << c.hash;
    EXPECT_EQ(p.kind, c.kind) << c.hash;
    if (c.valid) {
      EXPECT_EQ(SocketStore::getHashFromPort(c.port, c.kind), c.hash);
    }
  }
}

TEST_F(SocketStoreTest, ReservedListIsAscendingAndReleasedWhole) {
  SocketStore store;
  ASSERT_TRUE(store.addPort(7275, SocketStore::UDP_V4));
  ASSERT_TRUE(store.addPort(5060, SocketStore::UDP_V6));
  EXPECT_EQ(store.buildSysfs(), "5060,7275,");
  EXPECT_EQ(shell("sysctl -n net.ipv4.ip_local_reserved_ports"), "5060,7275\n");

  struct Seen {
    std::vector<std::pair<uint16_t, uint8_t>> pairs;
  } seen;
  EXPECT_EQ(store.iterateAllPorts(&seen,
                                  [](uint16_t port, uint8_t kind, uint32_t index, void* ctx) {
                                    auto* s = static_cast<Seen*>(ctx);
                                    EXPECT_EQ(index, s->pairs.size());
                                    s->pairs.emplace_back(port, kind);
                                  }),
            2u);
  EXPECT_EQ(seen.pairs, (std::vector<std::pair<uint16_t, uint8_t>>{{5060, 2}, {7275, 1}}));

  EXPECT_TRUE(store.deleteAllPorts());
  EXPECT_EQ(store.totalPorts(), 0u);
  EXPECT_TRUE(blockedPorts().empty());
  EXPECT_EQ(shell("sysctl -n net.ipv4.ip_local_reserved_ports"), "\n");
}

TEST_F(SocketStoreTest, EncapsulationSocketIsConnectedAndReused) {
  SocketStore store;
  ASSERT_TRUE(store.addPort(4500, SocketStore::UDP_V4));
  ASSERT_TRUE(store.addPort(4600, SocketStore::TCP_V4));
  auto [fd, ok] = store.addUdpEncapSock(4500, "127.0.0.1", "127.0.0.2", AF_INET);
  ASSERT_TRUE(ok);
  int encap = 0;
  socklen_t len = sizeof(encap);
  ASSERT_EQ(getsockopt(fd, IPPROTO_UDP, UDP_ENCAP, &encap, &len), 0);
  EXPECT_EQ(encap, UDP_ENCAP_ESPINUDP);
  sockaddr_in local{};
  sockaddr_in peer{};
  len = sizeof(local);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len), 0);
  len = sizeof(peer);
  ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_EQ(ntohs(local.sin_port), 4500);
  EXPECT_EQ(ntohs(peer.sin_port), 4500);
  EXPECT_EQ(ntohl(peer.sin_addr.s_addr), 0x7F000002u);
  // Blocked again once bound.
  EXPECT_EQ(blockedPorts(), (std::set<uint16_t>{4500, 4600}));

  auto again = store.addUdpEncapSock(4500, "127.0.0.1", "127.0.0.2", AF_INET);
  EXPECT_TRUE(again.second);
  EXPECT_EQ(again.first, fd);
  EXPECT_EQ(store.getFdFromPortAddr(4500, "127.0.0.1", "127.0.0.2"), std::make_pair(fd, true));
  EXPECT_FALSE(store.getFdFromPortAddr(4500, "127.0.0.1", "127.0.0.3").second);
  EXPECT_TRUE(store.isUdpEncapPort(4500));

  EXPECT_FALSE(store.addUdpEncapSock(4600, "127.0.0.1", "127.0.0.2", AF_INET).second);
  EXPECT_EQ(logCount("UDPv4 port 4600 not present"), 1);
  EXPECT_FALSE(store.addUdpEncapSock(4500, "127.0.0.1", "127.0.0.2", 7).second);
  EXPECT_FALSE(store.addUdpEncapSock(4500, "no address", "127.0.0.2", AF_INET).second);
  EXPECT_EQ(logCount("inet_pton failed on source address no address - rc 0"), 1);

  // Releasing the UDP kind closes the socket.
  ASSERT_TRUE(store.deletePort(4500, SocketStore::UDP_V4));
  EXPECT_FALSE(store.isUdpEncapPort(4500));
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(SocketStoreTest, OutOfServiceEagainIsNotRetried) {
  SocketStore store;
  scriptBlockResults({EAGAIN});
  EXPECT_FALSE(store.addPort(6002, SocketStore::UDP_V4));
  EXPECT_EQ(blockCalls(), 1);
  EXPECT_EQ(logCount("retry count"), 0);
  EXPECT_EQ(logCount("blockPortForBind failed for port 6002 with error 11"), 1);
  EXPECT_FALSE(store.findPort(6002));
  EXPECT_EQ(reservedPorts(), "\n");
}

TEST_F(SocketStoreTest, RestartChainSetsTheModemState) {
  SocketStore store;
  pw::chrono::stl::ScopedVirtualClock clock;
  uint32_t inService[2] = {0, 0};
  CbChain::notify(CbChain::SSR, inService);
  EXPECT_EQ(logCount("SSR(): modem IS!"), 1);
  uint32_t otherModem[2] = {1, 1};
  CbChain::notify(CbChain::SSR, otherModem);
  EXPECT_EQ(logCount("IFMX does not support multi-modem SSR"), 1);

  // In service: the wait lasts its second of virtual time and reports true.
  std::atomic<int> state{-1};
  std::thread waiter([&] { state = store.getModemState() ? 1 : 0; });
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
  waiter.join();
  EXPECT_EQ(state, 1);

  // Going out of service ends a wait at once.
  std::thread second([&] { state = store.getModemState() ? 1 : 0; });
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  uint32_t outOfService[2] = {0, 1};
  CbChain::notify(CbChain::SSR, outOfService);
  second.join();
  EXPECT_EQ(state, 0);
  EXPECT_EQ(logCount("SSR(): modem OOS!"), 1);
  EXPECT_EQ(logCount("Modem is OOS!"), 1);
}

TEST_F(SocketStoreTest, EagainIsRetriedWithTheModuleLockReleased) {
  SocketStore store;
  pw::chrono::stl::ScopedVirtualClock clock;
  store.setModemState(true);
  std::mutex moduleLock;
  store.setModuleLock(&moduleLock);
  // The caller's first two calls are answered EAGAIN; the second call of
  // all is made by other work of the module while the caller waits.
  scriptBlockResults({EAGAIN, 0, EAGAIN});
  std::atomic<int> result{-1};
  std::thread caller([&] {
    std::lock_guard<std::mutex> lock(moduleLock);
    result = store.addPort(6003, SocketStore::UDP_V4) ? 1 : 0;
  });
  const int callsBeforeWait[] = {1, 3};
  for (int retry = 0; retry < 2; ++retry) {
    // Each wait follows a block call; the one before has ended by then.
    while (blockCalls() < callsBeforeWait[retry]) {
      std::this_thread::yield();
    }
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    if (retry == 0) {
      // The module's other work goes on during the wait.
      std::lock_guard<std::mutex> lock(moduleLock);
      EXPECT_TRUE(store.addPort(6003, SocketStore::TCP_V4));
    }
    hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
  }
  caller.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(blockCalls(), 4);
  EXPECT_EQ(logCount("failed for port 6003 with error 11, retry count 1"), 1);
  // Both kinds are held: the caller's kind joined the port held meanwhile.
  EXPECT_TRUE(store.findPort(6003, SocketStore::UDP_V4));
  EXPECT_TRUE(store.findPort(6003, SocketStore::TCP_V4));
  EXPECT_EQ(reservedPorts(), "6003\n");
}

TEST_F(SocketStoreTest, EagainRetriesStopAtTheLimit) {
  SocketStore store;
  pw::chrono::stl::ScopedVirtualClock clock;
  store.setModemState(true);
  store.setBlockRetryLimit(pw::chrono::SystemClock::for_at_least(std::chrono::seconds(5)));
  scriptBlockResults(std::vector<int>(100, EAGAIN));
  std::atomic<int> result{-1};
  std::thread caller([&] { result = store.addPort(6004, SocketStore::UDP_V4) ? 1 : 0; });
  for (int calls = 1; result < 0; ++calls) {
    while (blockCalls() < calls && result < 0) {
      std::this_thread::yield();
    }
    if (result < 0 && pw::chrono::stl::WaitForVirtualWaiters(1, std::chrono::milliseconds(200))) {
      hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
    }
  }
  caller.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(blockCalls(), 6);  // the first call and five retries, a second apart
  EXPECT_FALSE(store.findPort(6004));
}

}  // namespace
}  // namespace Ifmx::testing
