#include "ifmx/PortUtils.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "ports_fixture.h"

namespace Ifmx::testing {
namespace {

using connectivity_native::testing::blockedPorts;

using PortUtilsTest = PortsTest;

struct Request {
  dfs_remote_socket_request_ind_msg_v01 msg;
  Request() { std::memset(&msg, 0, sizeof(msg)); }
  Request& socket(uint32_t family, uint32_t transport, uint16_t port) {
    msg.socket_info[msg.socket_info_len++] = {family, transport, port};
    return *this;
  }
  Request& range(uint32_t property, uint16_t min, uint16_t max) {
    msg.port_range_valid = 1;
    msg.port_range = {property, min, max};
    return *this;
  }
};

struct Answer {
  dfs_remote_socket_allocated_req_msg_v01 msg;
  bool result = false;
  const dfs_allocated_socket_info_type_v01& operator[](size_t i) const {
    return msg.socket_list[i];
  }
};

Answer reserve(const Request& request) {
  Answer answer;
  answer.result = PortUtils::getInstance().reservePorts(request.msg, answer.msg);
  return answer;
}

// A socket of another program, bound to the wildcard address.
int occupy(int family, int type, uint16_t port) {
  int fd = ::socket(family, type, 0);
  int one = 1;
  if (family == AF_INET6) {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  }
  return fd;
}

void expectEntry(const dfs_allocated_socket_info_type_v01& e, uint32_t family, uint32_t transport,
                 uint16_t port) {
  EXPECT_EQ(e.status, 0u);
  EXPECT_EQ(e.socket_info.ip_family, family);
  EXPECT_EQ(e.socket_info.xport_prot, transport);
  EXPECT_EQ(e.socket_info.port_no, port);
  SocketStore::PortTypes kind = PortUtils::castToPortType(
      family == 4 ? AF_INET : AF_INET6, transport == 6 ? SOCK_STREAM : SOCK_DGRAM);
  EXPECT_EQ(e.socket_handle, SocketStore::getHashFromPort(port, kind));
  EXPECT_TRUE(SocketStore::instance().findPort(port, kind)) << port;
}

TEST_F(PortUtilsTest, OneUdpSocketOnAnyPort) {
  Request request;
  request.msg.identifier_valid = 1;
  request.msg.identifier = 7;
  Answer a = reserve(request.socket(4, 17, 0));
  EXPECT_TRUE(a.result);
  ASSERT_EQ(a.msg.socket_list_len, 1u);
  EXPECT_EQ(a.msg.identifier_valid, 1);
  EXPECT_EQ(a.msg.identifier, 7);
  uint16_t port = a[0].socket_info.port_no;
  EXPECT_GE(port, 1025);
  EXPECT_LE(port, 65534);
  EXPECT_EQ(a[0].is_ephemeral, 1);
  expectEntry(a[0], 4, 17, port);
  EXPECT_EQ(blockedPorts(), std::set<uint16_t>{port});
  EXPECT_EQ(reservedPorts(), std::to_string(port) + "\n");
}

TEST_F(PortUtilsTest, AdjacentPairIsEvenThenOdd) {
  Answer a = reserve(Request().socket(4, 6, 0).range(1, 40000, 40010));
  EXPECT_TRUE(a.result);
  ASSERT_EQ(a.msg.socket_list_len, 2u);
  uint16_t c = a[0].socket_info.port_no;
  EXPECT_EQ(c % 2, 0);
  EXPECT_GE(c, 40000);
  EXPECT_LE(c + 1, 40010);
  expectEntry(a[0], 4, 6, c);
  expectEntry(a[1], 4, 6, static_cast<uint16_t>(c + 1));
  EXPECT_EQ(a[0].is_ephemeral, 1);
  EXPECT_EQ(a[1].is_ephemeral, 1);
}

TEST_F(PortUtilsTest, RequestsThatGetNoEntry) {
  struct Case {
    const char* name;
    Request request;
  };
  Case cases[] = {
      {"adjacent on an odd port", Request().socket(4, 17, 5001).range(1, 0, 0)},
      {"symmetric with one transport", Request().socket(16, 17, 0).range(2, 0, 0)},
      {"range 2000-1000", Request().socket(4, 17, 0).range(0, 2000, 1000)},
      {"unknown family", Request().socket(5, 17, 0).range(0, 0, 0)},
      {"unknown property", Request().socket(4, 17, 0).range(9, 0, 0)},
  };
  for (Case& c : cases) {
    Answer a = reserve(c.request);
    EXPECT_EQ(a.msg.socket_list_len, 0u) << c.name;
    EXPECT_EQ(SocketStore::instance().totalPorts(), 0u) << c.name;
  }
  EXPECT_TRUE(blockedPorts().empty());
}

TEST_F(PortUtilsTest, SymmetricBothFamiliesShareOnePort) {
  Answer a = reserve(Request().socket(16, 255, 0).range(2, 0, 0));
  EXPECT_TRUE(a.result);
  ASSERT_EQ(a.msg.socket_list_len, 4u);
  uint16_t port = a[0].socket_info.port_no;
  expectEntry(a[0], 4, 6, port);
  expectEntry(a[1], 4, 17, port);
  expectEntry(a[2], 6, 6, port);
  expectEntry(a[3], 6, 17, port);
  EXPECT_EQ(SocketStore::instance().totalPorts(), 4u);
}

TEST_F(PortUtilsTest, DefaultBothFamiliesBothTransportsGivesFourPairs) {
  Answer a = reserve(Request().socket(16, 255, 0).range(0, 0, 0));
  EXPECT_TRUE(a.result);
  ASSERT_EQ(a.msg.socket_list_len, 8u);
  const uint32_t families[] = {4, 4, 4, 4, 6, 6, 6, 6};
  const uint32_t transports[] = {6, 6, 17, 17, 6, 6, 17, 17};
  for (uint32_t i = 0; i < 8; i += 2) {
    uint16_t c = a[i].socket_info.port_no;
    EXPECT_EQ(c % 2, 0);
    expectEntry(a[i], families[i], transports[i], c);
    expectEntry(a[i + 1], families[i + 1], transports[i + 1], static_cast<uint16_t>(c + 1));
  }
  EXPECT_EQ(a[0].is_ephemeral, 1);
  for (uint32_t i = 1; i < 8; ++i) {
    EXPECT_EQ(a[i].is_ephemeral, 0) << i;
  }
}

TEST_F(PortUtilsTest, RangeWithoutMaximumRunsToTheLastPort) {
  Request request;
  for (int i = 0; i < 10; ++i) {
    request.socket(6, 17, 0);
  }
  Answer a = reserve(request.range(0, 50000, 0));
  EXPECT_TRUE(a.result);
  ASSERT_EQ(a.msg.socket_list_len, 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_GE(a[i].socket_info.port_no, 50000);
    expectEntry(a[i], 6, 17, a[i].socket_info.port_no);
  }
}

TEST_F(PortUtilsTest, HeldPortsAndPortsInUse) {
  SocketStore& store = SocketStore::instance();
  Answer first = reserve(Request().socket(4, 17, 6100).range(0, 0, 0));
  ASSERT_EQ(first.msg.socket_list_len, 1u);
  EXPECT_EQ(first[0].is_ephemeral, 0);

  Answer again = reserve(Request().socket(4, 17, 6100).range(0, 0, 0));
  EXPECT_FALSE(again.result);
  EXPECT_EQ(again.msg.socket_list_len, 0u);
  EXPECT_EQ(logCount("Matching port exists for socket family 2 type 2 port 6100"), 1);

  // Another kind of a held port is taken without a probe: the port already
  // belongs to the modem, even though another socket holds it for TCP here.
  int busy = occupy(AF_INET, SOCK_STREAM, 6100);
  Answer tcp = reserve(Request().socket(4, 6, 6100).range(0, 0, 0));
  EXPECT_TRUE(tcp.result);
  expectEntry(tcp[0], 4, 6, 6100);
  close(busy);

  // A port in use on Linux is not taken.
  int v6 = occupy(AF_INET6, SOCK_DGRAM, 6300);
  Answer inUse = reserve(Request().socket(6, 17, 6300).range(0, 0, 0));
  EXPECT_FALSE(inUse.result);
  EXPECT_EQ(inUse.msg.socket_list_len, 0u);
  EXPECT_FALSE(store.findPort(6300));
  EXPECT_EQ(logCount("Bind failed for port 6300"), 1);
  close(v6);

  // When the IPv6 socket of a request fails, the IPv4 one already held for
  // it is released and its entry marked failed.
  ASSERT_TRUE(store.addPort(6400, SocketStore::UDP_V6));
  Answer partial = reserve(Request().socket(16, 17, 6400).range(0, 0, 0));
  EXPECT_FALSE(partial.result);
  ASSERT_EQ(partial.msg.socket_list_len, 1u);
  EXPECT_EQ(partial[0].status, 2u);
  EXPECT_FALSE(store.findPort(6400, SocketStore::UDP_V4));
  EXPECT_TRUE(store.findPort(6400, SocketStore::UDP_V6));
}

TEST_F(PortUtilsTest, WellKnownPortReservationRollsBack) {
  PortUtils& utils = PortUtils::getInstance();
  SocketStore& store = SocketStore::instance();
  ASSERT_TRUE(store.addPort(5060, SocketStore::TCP_V4));
  EXPECT_FALSE(utils.reservePort(5060));
  EXPECT_TRUE(store.findPort(5060, SocketStore::TCP_V4));
  EXPECT_EQ(store.totalPorts(), 1u);

  ASSERT_TRUE(utils.reservePort(7275));
  EXPECT_EQ(store.totalPorts(), 5u);
  auto [array, count] = utils.convertPortsToDfsSockets();
  ASSERT_EQ(count, 5u);
  const uint32_t families[] = {4, 4, 6, 4, 6};
  const uint32_t transports[] = {6, 17, 17, 6, 6};
  const uint16_t ports[] = {5060, 7275, 7275, 7275, 7275};
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(array[i].ip_family, families[i]) << i;
    EXPECT_EQ(array[i].xport_prot, transports[i]) << i;
    EXPECT_EQ(array[i].port_no, ports[i]) << i;
  }
  EXPECT_EQ(utils.printSysfs(), "5060,7275,");
  utils.unReservePort(7275);
  EXPECT_EQ(utils.printSysfs(), "5060,");

  dfs_request_socket_info_type_v01 info{};
  EXPECT_FALSE(PortUtils::fillDfsSocket(info, 327680));
  EXPECT_EQ(info.port_no, 0);
  EXPECT_TRUE(PortUtils::fillDfsSocket(info, 85779));
  EXPECT_EQ(info.ip_family, 6u);
  EXPECT_EQ(info.xport_prot, 6u);
  EXPECT_EQ(info.port_no, 5060);
  EXPECT_EQ(PortUtils::getPortFromHash(85779), 65536u + 5060);
  EXPECT_EQ(PortUtils::getPortFromHash(1), 0u);
}

TEST_F(PortUtilsTest, PortRanges) {
  struct Case {
    uint16_t min, max, lo, hi;
    bool valid;
  };
  const Case cases[] = {
      {0, 0, 1025, 65535, true},      {0, 3000, 1025, 3000, true}, {2000, 0, 2000, 65535, true},
      {1000, 2000, 1000, 2000, true}, {2000, 1000, 0, 0, false},   {0, 1000, 0, 0, false},
  };
  for (const Case& c : cases) {
    PortUtils::PortRange r = PortUtils::computePortRange(c.min, c.max);
    EXPECT_EQ(r.valid, c.valid) << c.min << "-" << c.max;
    if (c.valid) {
      EXPECT_EQ(r.min, c.lo);
      EXPECT_EQ(r.max, c.hi);
    }
  }
}

}  // namespace
}  // namespace Ifmx::testing
