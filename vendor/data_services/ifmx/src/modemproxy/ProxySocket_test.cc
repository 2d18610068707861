/*
 * Exercises the socket proxy from both of its sides: requests arrive as the modem's DFS messages
 * or as port text on a Unix socket, and the outcome is read from the encoded answers, the fake
 * datapath's recorded tuples and commands, the port stores and the log. The base fixture drives a
 * ProxySocket directly, the tests using DfsService go through a whole ModemProxy, and the derived
 * fixture runs the interface server under a scratch root. Ports and log outlive a single test, so
 * set-up clears the log and tear-down deletes the ports. The process must run in a network
 * namespace that holds nothing but lo.
 */
#include "ifmx/ProxySocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/udp.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "hostsim/clock.h"
#include "ifmx/FakeRmnetWlan.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "ovmi_tlv.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace Ifmx::testing {
namespace {

// The array ends with an entry of index 0, and the flag turns false at the first name other than
// lo, which also stops the loop. A failed if_nameindex counts as not isolated.
bool onlyLoopback() {
  struct if_nameindex* names = if_nameindex();
  bool only = names != nullptr;
  for (struct if_nameindex* n = names; only && n->if_index != 0; ++n) {
    only = std::string(n->if_name) == "lo";
  }
  if (names != nullptr) {
    if_freenameindex(names);
  }
  return only;
}

// The modem's side of the DFS client: keeps every allocated-socket request.
struct Modem {
  std::vector<dfs_remote_socket_allocated_req_msg_v01> answers;
  // Returned to the sender after the request has been recorded, so with -1 the sending fails
  // although answers still grows by one.
  int result = 0;
  // The handler captures this, so the struct must stay where it was built until the destructor
  // disconnects.
  ovmi_client_type client =
      ovmi::testing::connect([this](unsigned int id, const uint8_t* req, unsigned int len) {
        EXPECT_EQ(id, 0x33u);
        dfs_remote_socket_allocated_req_msg_v01 record;
        EXPECT_TRUE(
            ovmi::tlv::decode(id, ovmi::tlv::Kind::kRequest, req, len, &record, sizeof(record)));
        answers.push_back(record);
        return result;
      });
  ~Modem() { ovmi::testing::disconnect(client); }
};

class ProxySocketTest : public ::testing::Test {
 protected:
  // The namespace check comes first because the next step changes the state of a real link. A
  // fresh namespace starts with lo down, and a fatal failure here keeps the test body from
  // running.
  void SetUp() override {
    ASSERT_TRUE(onlyLoopback()) << "run under unshare -Urn (a fresh network namespace)";
    ASSERT_EQ(std::system("ip link set lo up"), 0);
    LogMgr::clear();
  }
  void TearDown() override { PortUtils::getInstance().deleteAllPorts(); }

  // One socket of IP version 4 and protocol 17 (UDP) with port 0, which leaves the choice of port
  // to the proxy. The memset clears the valid flags, so optional fields such as the port range
  // count as absent unless a test sets them.
  static dfs_remote_socket_request_ind_msg_v01 udpRequest(uint16_t identifier) {
    dfs_remote_socket_request_ind_msg_v01 r;
    std::memset(&r, 0, sizeof(r));
    r.socket_info_len = 1;
    r.socket_info[0] = {4, 17, 0};
    r.identifier_valid = 1;
    r.identifier = identifier;
    return r;
  }

  std::mutex moduleLock;
  // Local address, remote address and found flag that the lookup below reports for port 4500. It
  // is read at each call, so a test can fill it in after the proxy is built.
  std::tuple<std::string, std::string, bool> tunnel{"", "", false};
  // The lookup receives the port in network byte order, hence the ntohs before comparing. It reads
  // tunnel through this, so tunnel is declared ahead of the proxy and outlives it.
  ProxySocket proxy{
      [this](int32_t technology, uint16_t port) {
        EXPECT_EQ(technology, ProxySocket::kIwlanS2b);
        return ntohs(port) == 4500 ? tunnel : std::make_tuple(std::string(), std::string(), false);
      },
      &moduleLock};
  FakeRmnetWlan kernel;
  Modem modem;
};

TEST_F(ProxySocketTest, RequestIsAnsweredAndMirroredToTheDatapath) {
  proxy.socketRequestInd(udpRequest(7), modem.client);
  ASSERT_EQ(modem.answers.size(), 1u);
  const auto& answer = modem.answers[0];
  ASSERT_EQ(answer.socket_list_len, 1u);
  EXPECT_EQ(answer.identifier_valid, 1);
  EXPECT_EQ(answer.identifier, 7);
  uint16_t port = answer.socket_list[0].socket_info.port_no;
  EXPECT_EQ(answer.socket_list[0].status, 0u);
  // For this kind of socket the handle is computed from the port: port 40000 would give 65536 +
  // 160000 = 225536.
  EXPECT_EQ(answer.socket_list[0].socket_handle, 65536u + 4u * port);
  ASSERT_EQ(kernel.tuples().size(), 1u);
  // The port goes in high byte first, then two zeros, the IP version, the protocol and two more
  // zeros. Port 40000 (0x9C40) would give 9C 40 00 00 04 11 00 00.
  EXPECT_EQ(kernel.tuples()[0], (Bytes{static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port),
                                       0, 0, 4, 17, 0, 0}));
  EXPECT_TRUE(LogMgr::contains("Allocated 1 sockets for indentifier 7"));

  // The release gives the port back and removes the tuple.
  dfs_remote_socket_release_ind_msg_v01 release{};
  release.socket_handles_valid = 1;
  release.socket_handles_len = 1;
  release.socket_handles[0] = answer.socket_list[0].socket_handle;
  proxy.socketReleaseInd(release);
  EXPECT_FALSE(SocketStore::instance().findPort(port));
  EXPECT_TRUE(kernel.tuples().empty());
}

TEST_F(ProxySocketTest, FailedAllocationIsStillAnswered) {
  auto request = udpRequest(8);
  request.port_range_valid = 1;
  // The last two values descend, 2000 before 1000, and the reservation fails. The modem still gets
  // an answer, with an empty list, and the datapath hears nothing.
  request.port_range = {0, 2000, 1000};
  proxy.socketRequestInd(request, modem.client);
  ASSERT_EQ(modem.answers.size(), 1u);
  EXPECT_EQ(modem.answers[0].socket_list_len, 0u);
  EXPECT_TRUE(LogMgr::contains("reserve port failed"));
  EXPECT_TRUE(kernel.requests().empty());

  // An answer that cannot be sent gives its ports back at once.
  modem.result = -1;
  proxy.socketRequestInd(udpRequest(9), modem.client);
  EXPECT_EQ(SocketStore::instance().totalPorts(), 0u);
  // No request at all, not even an add followed by a removal: the datapath is told only once the
  // answer has gone out.
  EXPECT_TRUE(kernel.requests().empty());
}

TEST_F(ProxySocketTest, SetOptionInstallsEncapsulationRules) {
  ASSERT_TRUE(SocketStore::instance().addPort(4500, SocketStore::UDP_V4));
  dfs_remote_socket_set_option_ind_msg_v01 option{
      SocketStore::getHashFromPort(4500, SocketStore::UDP_V4), 1, 1};
  proxy.socketOptionInd(option);
  // The comparison covers order as well as content: switching on sends 7 then 11, switching off 8
  // then 10. Clearing the requests in between keeps each list to a single call.
  EXPECT_EQ(kernel.commands(), (std::vector<uint8_t>{7, 11}));
  EXPECT_EQ(kernel.encapPort(), 4500);
  kernel.clearRequests();
  option.is_udp_encaps = 0;
  proxy.socketOptionInd(option);
  EXPECT_EQ(kernel.commands(), (std::vector<uint8_t>{8, 10}));
  kernel.clearRequests();
  // By the handle formula of version 4 UDP this would be port (327680 - 65536) / 4 = 65536, one
  // more than 16 bits can hold. The option is dropped without a datapath command.
  option.socket_handle = 327680;
  proxy.socketOptionInd(option);
  EXPECT_TRUE(kernel.requests().empty());
}

TEST_F(ProxySocketTest, FilterRulesBecomeEspTuples) {
  std::vector<dfs_filter_rule_type_v01> rules(2);
  std::memset(rules.data(), 0, rules.size() * sizeof(rules[0]));
  rules[0].ip_info.ip_version = 6;
  rules[0].xport_info.xport_protocol = 50;
  rules[0].xport_info.esp_info.field_mask = 1;
  // The tuple below starts with 1, 2, 3, 4, the lowest byte of this value first, so on a
  // little-endian host the SPI is copied without a byte swap.
  rules[0].xport_info.esp_info.spi = 0x04030201;
  rules[1] = rules[0];
  rules[1].xport_info.esp_info.field_mask = 0;  // no SPI
  // The last argument is the action: 0 adds, 1 removes, and 2 is logged as unknown. Of the two
  // rules only the one with its SPI flag set yields a tuple.
  proxy.updateDfsReverseIpTransportFilters(1, 2, rules.data(), 0);
  ASSERT_EQ(kernel.tuples().size(), 1u);
  EXPECT_EQ(kernel.tuples()[0], (Bytes{1, 2, 3, 4, 6, 50, 0, 0}));
  proxy.updateDfsReverseIpTransportFilters(1, 2, rules.data(), 1);
  EXPECT_TRUE(kernel.tuples().empty());
  kernel.clearRequests();
  proxy.updateDfsReverseIpTransportFilters(1, 1, rules.data(), 2);
  EXPECT_TRUE(LogMgr::contains("Unknown action 2"));
  // The zero count comes with a null pointer, so it has to be caught before any rule is read.
  proxy.updateDfsReverseIpTransportFilters(0, 0, nullptr, 0);
  EXPECT_TRUE(LogMgr::contains("No filters present in this indication"));
  EXPECT_TRUE(kernel.requests().empty());
}

TEST_F(ProxySocketTest, WellKnownPortsAndRestoreFromTheDatapath) {
  proxy.reserveWellKnownPorts();
  EXPECT_EQ(PortUtils::getInstance().printSysfs(), "5060,7275,");
  // Two ports, each held for UDP and TCP on both IP versions, make eight entries, while the
  // printed list names each port once.
  EXPECT_EQ(SocketStore::instance().totalPorts(), 8u);
  dfs_request_socket_info_type_v01 kept[] = {{4, 17, 40000}, {6, 6, 40002}};
  ASSERT_EQ(datapathProxyAddPorts(kept, 2), 0);
  // Emptying the local store first means that whatever is found afterwards came from the datapath.
  // The total of 2 shows that the eight well-known entries do not return this way.
  proxy.deleteAllPorts();
  proxy.restorePorts();
  EXPECT_TRUE(SocketStore::instance().findPort(40000, SocketStore::UDP_V4));
  EXPECT_TRUE(SocketStore::instance().findPort(40002, SocketStore::TCP_V6));
  EXPECT_EQ(SocketStore::instance().totalPorts(), 2u);
}

// The modem's DFS service as the module's client sees it.
struct DfsService {
  std::vector<unsigned int> requests;
  dfs_bind_client_req_msg_v01 bind{};
  uint32_t bindResult = 0;
  std::vector<dfs_remote_socket_allocated_req_msg_v01> answers;
  DfsService() {
    // The first handler answers requests through resp, and the second takes the allocated-socket
    // messages, which need no encoded response. Both capture this, so the destructor must
    // unregister the service.
    ovmi::testing::registerService(
        DFS_SERVICE_ID_V01,
        [this](unsigned int id, const uint8_t* req, unsigned int len, std::vector<uint8_t>& resp) {
          requests.push_back(id);
          if (id == OVMI_DFS_BIND_CLIENT_REQ_V01) {
            EXPECT_TRUE(
                ovmi::tlv::decode(id, ovmi::tlv::Kind::kRequest, req, len, &bind, sizeof(bind)));
          }
          // Only the bind can be made to fail; other requests get result 0 whatever bindResult
          // holds.
          dfs_simple_resp_msg_v01 answer{
              {id == OVMI_DFS_BIND_CLIENT_REQ_V01 ? bindResult : 0u, 0u}};
          EXPECT_TRUE(
              ovmi::tlv::encode(id, ovmi::tlv::Kind::kResponse, &answer, sizeof(answer), resp));
          return 0;
        },
        [this](unsigned int id, const uint8_t* req, unsigned int len) {
          dfs_remote_socket_allocated_req_msg_v01 record;
          EXPECT_TRUE(
              ovmi::tlv::decode(id, ovmi::tlv::Kind::kRequest, req, len, &record, sizeof(record)));
          answers.push_back(record);
          return 0;
        });
  }
  ~DfsService() { ovmi::testing::unregisterService(DFS_SERVICE_ID_V01); }
};

TEST_F(ProxySocketTest, DfsClientIsBoundAndServesIndications) {
  DfsService service;
  ModemProxy module;
  {
    // initDfsOvmiClient expects the caller to hold the module lock. The block releases it before
    // any indication is sent, because the indication handler takes the same non-recursive mutex
    // and would deadlock.
    std::lock_guard<std::mutex> lock(module.mutexForTesting());
    module.initDfsOvmiClient();
  }
  ASSERT_NE(module.dfsClient(), nullptr);
  EXPECT_EQ(service.requests, (std::vector<unsigned int>{0x21, 0x03}));
  EXPECT_EQ(service.bind.tlv12_valid, 1);
  EXPECT_EQ(service.bind.tlv12.first, 4u);
  EXPECT_EQ(service.bind.tlv12.second, 1u);
  EXPECT_EQ(service.bind.tlv13, 1);
  EXPECT_EQ(service.bind.tlv10_valid, 0);

  auto record = udpRequest(7);
  std::vector<uint8_t> request;
  ASSERT_TRUE(
      ovmi::tlv::encode(0x32, ovmi::tlv::Kind::kIndication, &record, sizeof(record), request));
  EXPECT_EQ(ovmi::testing::indicate(DFS_SERVICE_ID_V01, 0x32, request.data(),
                                    static_cast<unsigned>(request.size())),
            1);
  ASSERT_EQ(service.answers.size(), 1u);
  EXPECT_EQ(service.answers[0].socket_list_len, 1u);
  EXPECT_EQ(service.answers[0].identifier, 7);
  // The module answers through its own ProxySocket, not the fixture's, yet both end up in the same
  // fake datapath.
  EXPECT_EQ(kernel.tuples().size(), 1u);
  ovmi::testing::indicate(DFS_SERVICE_ID_V01, 0x99, nullptr, 0);
  // The log prints the message id in decimal: 0x99 is 153.
  EXPECT_TRUE(LogMgr::contains("Got unexpected indication type 153"));
  // Not a set-option message (no socket handle): dropped.
  std::vector<uint8_t> tooLong(9, 0);
  ovmi::testing::indicate(DFS_SERVICE_ID_V01, 0x35, tooLong.data(), 9);
  EXPECT_FALSE(LogMgr::contains("Installing rules"));
  ModemProxy::ovmiDfsSocketInd(nullptr, 0x35, tooLong.data(), 8, &module);
  EXPECT_TRUE(LogMgr::contains("Invalid indication data"));

  // A second start releases the first client; a failed bind leaves none.
  service.bindResult = 1;
  {
    std::lock_guard<std::mutex> lock(module.mutexForTesting());
    module.initDfsOvmiClient();
  }
  EXPECT_EQ(module.dfsClient(), nullptr);
  EXPECT_TRUE(LogMgr::contains("bind result: rc 0, result 1 err 0"));
  EXPECT_EQ(ovmi::testing::indicate(DFS_SERVICE_ID_V01, 0x32, request.data(),
                                    static_cast<unsigned>(request.size())),
            0);
  EXPECT_EQ(service.answers.size(), 1u);
}

TEST_F(ProxySocketTest, ModemInServiceHoldsWellKnownPortsAndOpensTheDfsClient) {
  DfsService service;
  dfs_request_socket_info_type_v01 kept[] = {{4, 17, 40000}};
  ASSERT_EQ(datapathProxyAddPorts(kept, 1), 0);
  {
    ModemProxy module;
    module.sysHooks(3, nullptr);
    // Its destructor waits for the start-up thread and closes the client.
  }
  EXPECT_EQ(service.requests, (std::vector<unsigned int>{0x21, 0x03}));
  EXPECT_TRUE(LogMgr::contains("Reserving port 5060 and 7275"));
  EXPECT_TRUE(LogMgr::contains("OVMI_DFS_INDICATION_REGISTER_REQ_V01 passed"));
  // The port the datapath proxy kept came back; both well-known ports are
  // held for all four kinds.
  EXPECT_TRUE(SocketStore::instance().findPort(40000, SocketStore::UDP_V4));
  // Two well-known ports of four kinds each plus the one restored port: 2 * 4 + 1 = 9.
  EXPECT_EQ(SocketStore::instance().totalPorts(), 9u);
  EXPECT_EQ(PortUtils::getInstance().printSysfs(), "5060,7275,40000,");
  // The closed client hears nothing more.
  auto record = udpRequest(3);
  std::vector<uint8_t> request;
  ASSERT_TRUE(
      ovmi::tlv::encode(0x32, ovmi::tlv::Kind::kIndication, &record, sizeof(record), request));
  EXPECT_EQ(ovmi::testing::indicate(DFS_SERVICE_ID_V01, 0x32, request.data(),
                                    static_cast<unsigned>(request.size())),
            0);
}

// A client of the interface server: sends `text`, returns the data bytes
// received and the descriptor passed (-1 when none).
std::pair<ssize_t, int> ask(const std::string& path, const std::string& text, int* keep = nullptr) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The structure starts zeroed and the last byte is left out of the copy, so the path stays
  // terminated even when it is cut.
  std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  // The connection is left open with nothing sent, and closing the descriptor becomes the caller's
  // job.
  if (keep != nullptr) {
    *keep = fd;
    return {0, -1};
  }
  // MSG_NOSIGNAL turns a write to a closed peer into an error return; the default SIGPIPE would
  // end the test process.
  if (!text.empty()) {
    // The server may have closed the connection already (a refused peer).
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }
  char data[512];
  iovec iov{data, sizeof(data)};
  // CMSG_FIRSTHDR yields a cmsghdr pointer into this array, so it needs that type's alignment, and
  // CMSG_SPACE counts the header and padding as well as the int.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  // MSG_WAITALL avoids stopping at a partial read. The wait also ends when the server closes, so a
  // refused request gives 0, or -1 if the connection was reset.
  ssize_t got = ::recvmsg(fd, &msg, MSG_WAITALL);
  int passed = -1;
  cmsghdr* c = got > 0 ? CMSG_FIRSTHDR(&msg) : nullptr;
  if (c != nullptr && c->cmsg_type == SCM_RIGHTS) {
    std::memcpy(&passed, CMSG_DATA(c), sizeof(int));
    for (ssize_t i = 0; i < got; ++i) {
      EXPECT_EQ(data[i], 0);
    }
  }
  ::close(fd);
  // A passed descriptor is a new one in this process, and the caller has to close it.
  return {got, passed};
}

class InterfaceServerTest : public ProxySocketTest {
 protected:
  void SetUp() override {
    ProxySocketTest::SetUp();
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/ifmx_server_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    // The root has to be in place before the path is resolved and the server started, or the
    // socket would not land in the scratch directory.
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root);
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(ProxySocket::kInterfaceSocketPath));
    path = vek::pathroot::Resolve(ProxySocket::kInterfaceSocketPath);
    ASSERT_TRUE(SocketStore::instance().addPort(4500, SocketStore::UDP_V4));
    // Set before the server thread starts, so the lookup never reads the tuple while it is being
    // written.
    tunnel = {"127.0.0.1", "127.0.0.2", true};
    ASSERT_TRUE(proxy.addConnectedUdpEncap(ProxySocket::kIwlanS2b, AF_INET, htons(4500),
                                           "127.0.0.1", "127.0.0.2"));
    proxy.spawnInterfaceServer();
    // Polls for at most 1000 * 2 ms, about two seconds; the assertion after the loop reports a
    // server that did not come up.
    for (int i = 0; i < 1000 && !LogMgr::contains("Created listener"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(LogMgr::contains("Created listener"));
  }
  void TearDown() override {
    ProxySocketTest::TearDown();
    std::system(("rm -rf " + root).c_str());
  }
  std::string root;
  std::string path;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
};

TEST_F(InterfaceServerTest, PortTextGetsTheTunnelSocket) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  // Decimal and hexadecimal text name the same port: 0x1194 = 4096 + 256 + 144 + 4 = 4500.
  for (const char* text : {"4500", "0x1194"}) {
    auto [got, fd] = ask(path, text);
    EXPECT_EQ(got, 256) << text;
    ASSERT_GE(fd, 0) << text;
    sockaddr_in local{}, peer{};
    socklen_t len = sizeof(local);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len), 0);
    // The length is both input and output, so it is set again before each call.
    len = sizeof(peer);
    ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len), 0);
    EXPECT_EQ(ntohs(local.sin_port), 4500);
    EXPECT_EQ(ntohs(peer.sin_port), 4500);
    int encap = 0;
    len = sizeof(encap);
    ASSERT_EQ(getsockopt(fd, IPPROTO_UDP, UDP_ENCAP, &encap, &len), 0);
    EXPECT_EQ(encap, UDP_ENCAP_ESPINUDP);
    close(fd);
  }
}

TEST_F(InterfaceServerTest, BadRequestsGetNothing) {
  // 70000 is above 65535, the largest port, and fails in the conversion. 4501 converts but has no
  // tunnel, so it fails one step later, in the address lookup.
  EXPECT_EQ(ask(path, "70000"), std::make_pair(ssize_t{0}, -1));
  EXPECT_TRUE(LogMgr::contains("Error occured when converting port string 70000"));
  EXPECT_EQ(ask(path, "4501"), std::make_pair(ssize_t{0}, -1));
  EXPECT_TRUE(LogMgr::contains("Could not get src/dst for tech -32735 for port 4501"));
  // A six-byte request is read whole and ends at its terminating zero.
  EXPECT_EQ(ask(path, "004500"), std::make_pair(ssize_t{0}, -1));
  EXPECT_TRUE(LogMgr::contains("Input string [6 bytes] 004500"));
}

TEST_F(InterfaceServerTest, PeersOfOtherUsersGetNothing) {
  // The test process runs under a different user id, so its own connection is the one refused.
  proxy.setAllowedUsers({12345});
  // Closed unread: the client sees the connection reset, and no socket.
  auto [got, fd] = ask(path, "4500");
  EXPECT_LE(got, 0);
  EXPECT_EQ(fd, -1);
  EXPECT_TRUE(LogMgr::contains("Refusing peer"));
}

TEST_F(InterfaceServerTest, AnIdleClientDoesNotHoldUpTheNext) {
  // Lets the test run the server's receive timeout forward instead of waiting it out.
  pw::chrono::stl::ScopedVirtualClock clock;
  int idle = -1;
  ask(path, "", &idle);
  // recvmsg never returns -2, so a leftover initial value is recognisable.
  std::pair<ssize_t, int> second{-2, -1};
  // ask blocks until the server reaches this connection, so it needs its own thread while this one
  // moves the clock.
  std::thread next([&] { second = ask(path, "4500"); });
  bool dropped = false;
  // Each turn adds one virtual second and waits up to 20 ms of real time, so the loop gives up
  // after about ten real seconds. A readable socket whose recv returns 0 means the server has
  // closed the idle connection.
  for (int i = 0; i < 500 && !dropped; ++i) {
    hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
    pollfd p{idle, POLLIN, 0};
    char byte;
    dropped = ::poll(&p, 1, 20) == 1 && ::recv(idle, &byte, 1, 0) == 0;
  }
  EXPECT_TRUE(dropped);
  // The join must come before second is read, since the other thread writes it.
  next.join();
  EXPECT_EQ(second.first, 256);
  EXPECT_GE(second.second, 0);
  close(second.second);
  close(idle);
  // 110 is ETIMEDOUT on Linux.
  EXPECT_TRUE(LogMgr::contains("Receiving message on unix socket failed with error - 110"));
}

}  // namespace
}  // namespace Ifmx::testing
