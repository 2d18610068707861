// Reverse links through the running data-services daemon: ifmxd_host with the
// modem proxy module and netd_host run in a user and network namespace of
// their own, laid out by sim/ifmx-namespace.sh as the simulated watch starts
// them. The test gives wlan0 the Wi-Fi network's address, routes and routing
// rule (priority 16000, table 1000 + its index) as connectivity would. The
// scripted modem holds the tunnel's port over DFS and reports the link up
// (interface event 15) and down (16); another process takes the tunnel's
// encapsulation socket through "/dev/socket/ifmxd/ifmx_interface_socket".
// The flow-priority service flowprid_service is a process beside them.
// XFRM policies, routes, rules, iptables and forwarding are the namespace's
// own kernel state, read with iproute2, iptables and sysctl; the IPsec states
// and the datapath proxy's family, which this kernel lacks, are the daemon's
// stand-in, read from its listing.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"
#include "ifmx/IfmxRecovery.h"
#include "pathroot/pathroot.h"

namespace {

using Clock = std::chrono::steady_clock;

// A child process with its own argument list, its output appended to `log`;
// terminated (TERM, then KILL) when dropped.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& root, const std::string& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::FILE* out = std::freopen(log.c_str(), "a", stdout);
      if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
      ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      std::_Exit(127);
    }
  }
  ~Child() { Stop(); }
  pid_t pid() const { return pid_; }
  // TERM and wait; the exit status (-1 when it had to be killed).
  int Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 400; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

bool WaitForCount(const std::string& file, const std::string& text, int count, int seconds = 30) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (CountOf(vek::e2e::ReadFile(file), text) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool WaitForText(const std::string& file, const std::string& text, int seconds = 30) {
  return WaitForCount(file, text, 1, seconds);
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[512];
  while (pipe != nullptr && fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  if (pipe != nullptr) pclose(pipe);
  return out;
}

// The reserved ports as the kernel lists them ("a,b-c,...").
std::set<int> ReservedPorts(const std::string& text) {
  std::set<int> ports;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    int first = 0;
    int last = 0;
    const int n = std::sscanf(item.c_str(), "%d-%d", &first, &last);
    if (n == 1) last = first;
    for (int port = first; n >= 1 && port <= last; ++port) ports.insert(port);
  }
  return ports;
}

// A tunnel's user in another process: sends the port text and reports what
// came back, "<bytes> <zero bytes> <descriptors>" and, for a descriptor, its
// family, type, local and remote address and its UDP_ENCAP option.
const char kSocketClient[] =
    "import socket,sys\n"
    "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
    "s.connect(sys.argv[1]); s.send(sys.argv[2].encode())\n"
    "try:\n"
    "  m,f,fl,a=socket.recv_fds(s,512,1)\n"
    "except ConnectionResetError:\n"
    "  m,f=b'',[]\n"
    "print(len(m),m.count(0),len(f))\n"
    "for d in f:\n"
    "  u=socket.socket(fileno=d)\n"
    "  "
    "print(u.family,u.type,u.getsockname(),u.getpeername(),u.getsockopt(socket.IPPROTO_UDP,100))\n";

class ReverseLinkE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/ifmx_links_e2e_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root_ = folder;
    log_ = root_ + "/watch.log";
    script_ = root_ + "/modem.script";
    listing_ = root_ + "/run/ifmxd/kernel_extensions";
    client_ = root_ + "/socket_client.py";
    std::ofstream(client_) << kSocketClient;
  }
  void TearDown() override {
    listeners_.clear();
    watch_.reset();
    std::filesystem::remove_all(root_);
  }

  void WriteScript(const std::string& text) {
    std::ofstream out(script_ + ".new");
    out << text;
    out.close();
    std::filesystem::rename(script_ + ".new", script_);
  }
  // The namespace as the watch lays it out, with the scripted modem.
  void StartWatch(const std::vector<std::string>& daemon_args = {}) {
    std::vector<std::string> args = {
        "unshare",           "-Urn",        VEK_IFMX_NAMESPACE,   VEK_IFMXD_HOST,
        VEK_IFMX_MODEMPROXY, VEK_NETD_HOST, VEK_FLOWPRID_SERVICE, root_ + "/netd.fifo",
        "--modem-script",    script_};
    args.insert(args.end(), daemon_args.begin(), daemon_args.end());
    watch_ = std::make_unique<Child>(args, root_, log_);
    ASSERT_TRUE(WaitForText(log_, "ifmxd_host ready")) << vek::e2e::ReadFile(log_);
    ASSERT_TRUE(WaitForText(log_, "netd: ready"));
  }
  std::string InNamespace(const std::string& command) {
    return RunCommand("nsenter -t " + std::to_string(watch_->pid()) +
                      " -U -n --preserve-credentials sh -c '" + command + "'");
  }
  // The Wi-Fi network: address, default routes and the network's rule.
  void ConnectWifi() {
    table_ = InNamespace(
        "ip addr add 10.0.0.2/24 dev wlan0 && ip route add default via 10.0.0.1 dev wlan0 && "
        "t=$((1000 + $(ip -o link show wlan0 | cut -d: -f1))) && "
        "ip route add default via 10.0.0.1 dev wlan0 table $t && "
        "ip rule add pref 16000 fwmark 0x20/0xff table $t && echo $t");
    ASSERT_FALSE(table_.empty());
    ASSERT_EQ(table_.back(), '\n') << table_;
    table_.pop_back();
    ASSERT_GT(std::stoi(table_), 1000) << table_;
  }
  // A vendor-hook client: the scripted modem's "clients <n>" steps wait for it.
  void AddListener() {
    listeners_.push_back(std::make_unique<Child>(std::vector<std::string>{VEK_IFMX_VH_LISTEN},
                                                 root_, root_ + "/listener.log"));
  }
  std::string AskForSocket(const std::string& port) {
    return RunCommand("python3 " + client_ + " " + root_ +
                      "/dev/socket/ifmxd/ifmx_interface_socket " + port);
  }
  // A process the namespace's shell started, by its command name (as the
  // kernel keeps it, at most 15 characters).
  pid_t ChildNamed(const std::string& comm) {
    const std::string self = std::to_string(watch_->pid());
    std::istringstream children(
        vek::e2e::ReadFile("/proc/" + self + "/task/" + self + "/children"));
    for (pid_t pid = 0; children >> pid;) {
      if (vek::e2e::ReadFile("/proc/" + std::to_string(pid) + "/comm") == comm + "\n") return pid;
    }
    return -1;
  }
  pid_t DaemonPid() { return ChildNamed("ifmxd_host"); }

  std::string root_;
  std::string log_;
  std::string script_;
  std::string listing_;
  std::string client_;
  std::string table_;  // the transport's routing table, 1000 + its index
  std::unique_ptr<Child> watch_;
  std::vector<std::unique_ptr<Child>> listeners_;
};

constexpr char kTunnelScript[] =
    "is\n"
    "# the modem holds the tunnel's port, then reports the tunnel\n"
    "dfs-request 7 4 17 4500\n"
    "clients 1\n"
    "reverse-up 9 rmnet_rev0 iwlan-s2b 192.0.2.7 10.0.0.2 203.0.113.1 4500\n";

TEST_F(ReverseLinkE2eTest, AnIwlanTunnelComesUpHandsItsSocketAndGoesDownInReverse) {
  WriteScript(std::string(kTunnelScript) + "clients 2\nreverse-down 9\n");
  StartWatch();
  ConnectWifi();
  AddListener();
  ASSERT_TRUE(WaitForText(log_, "reverse link 9 event 15 result ")) << vek::e2e::ReadFile(log_);
  ASSERT_TRUE(WaitForText(log_, "reverse link 9 event 15 result 1")) << vek::e2e::ReadFile(log_);

  // The policies of the tunnel, in the namespace's kernel.
  const std::string policies = InNamespace("ip xfrm policy");
  for (const char* direction : {"dir out", "dir in", "dir fwd"}) {
    EXPECT_EQ(CountOf(policies, direction), 1) << policies;
  }
  EXPECT_EQ(CountOf(policies, "tmpl src 10.0.0.2 dst 203.0.113.1"), 1) << policies;
  EXPECT_EQ(CountOf(policies, "proto esp spi 0x00002009 reqid 0 mode tunnel"), 1);
  EXPECT_EQ(CountOf(policies, "proto esp spi 0x00001009 reqid 0 mode tunnel"), 2);
  // The states (outbound with the transport's mark), the datapath device and
  // forwarding, and the encapsulation port in the stand-in.
  const std::string listing = vek::e2e::ReadFile(listing_);
  EXPECT_NE(listing.find("xfrm-state spi 0x00002009 proto 50 src 10.0.0.2 dst 203.0.113.1 mark 0x"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("xfrm-state spi 0x00001009 proto 50 src 203.0.113.1 dst 10.0.0.2\n"),
            std::string::npos);
  EXPECT_NE(listing.find("datapath-device wlan0 type "), std::string::npos);
  EXPECT_NE(listing.find("datapath-forwarding type 0 dev rmnet_rev0 addr 192.0.2.7\n"),
            std::string::npos);
  EXPECT_NE(listing.find("datapath-tuple 1194000004110000\n"), std::string::npos);
  EXPECT_NE(listing.find("datapath-encap-port 4500 "), std::string::npos);
  // The gateway route in the transport's table, reached through its rule.
  EXPECT_NE(InNamespace("ip route show table " + table_)
                .find("203.0.113.1 via 10.0.0.1 dev wlan0 proto static metric 100"),
            std::string::npos);
  EXPECT_NE(InNamespace("ip rule").find("16000:\tfrom all fwmark 0x20/0xff lookup " + table_),
            std::string::npos);
  // Netd turned forwarding on; the NAT exemption follows off the module's lock.
  EXPECT_TRUE(WaitForText(log_, "netd: forwarding on"));
  EXPECT_EQ(InNamespace("sysctl -n net.ipv4.ip_forward"), "1\n");
  const std::string exemption = "-A ostr_ifmx_masquerade_skip -s 192.0.2.7/32 -j ACCEPT";
  EXPECT_TRUE(WaitForText(log_,
                          "Command [iptables -w -t nat -A ostr_ifmx_masquerade_skip -s "
                          "192.0.2.7 -j ACCEPT] rc [0]"));
  EXPECT_NE(InNamespace("iptables -t nat -S").find(exemption), std::string::npos);
  // The reserved-port list shows the tunnel's port and the well-known ones.
  EXPECT_EQ(ReservedPorts(InNamespace("sysctl -n net.ipv4.ip_local_reserved_ports")),
            (std::set<int>{4500, 5060, 7275}));

  // Another process takes the tunnel's socket: 256 zero bytes and a UDP
  // socket bound to 4500, connected to the remote's 4500, UDP_ENCAP set
  // (2, ESP in UDP).
  const std::string handed = "256 256 1\n2 2 ('10.0.0.2', 4500) ('203.0.113.1', 4500) 2\n";
  EXPECT_EQ(AskForSocket("4500"), handed);
  EXPECT_EQ(AskForSocket("0x1194"), handed);
  EXPECT_EQ(AskForSocket("4501"), "0 0 0\n");

  // Down: everything goes, in the reverse order of the bring-up.
  AddListener();
  ASSERT_TRUE(WaitForText(log_, "reverse link 9 event 16 result 1")) << vek::e2e::ReadFile(log_);
  EXPECT_TRUE(WaitForText(log_,
                          "Command [iptables -w -t nat -D ostr_ifmx_masquerade_skip -s "
                          "192.0.2.7 -j ACCEPT] rc [0]"));
  EXPECT_EQ(InNamespace("ip xfrm policy"), "");
  EXPECT_EQ(InNamespace("ip route show table " + table_), "default via 10.0.0.1 dev wlan0 \n");
  EXPECT_EQ(InNamespace("iptables -t nat -S").find(exemption), std::string::npos);
  EXPECT_TRUE(WaitForText(log_, "netd: forwarding off"));
  EXPECT_EQ(InNamespace("sysctl -n net.ipv4.ip_forward"), "0\n");
  const std::string after = vek::e2e::ReadFile(listing_);
  for (const char* gone :
       {"xfrm-state", "datapath-device", "datapath-forwarding", "datapath-encap-port"}) {
    EXPECT_EQ(after.find(gone), std::string::npos) << after;
  }
  // The modem still holds its port.
  EXPECT_NE(after.find("datapath-tuple 1194000004110000\n"), std::string::npos);
  EXPECT_EQ(AskForSocket("4500"), "0 0 0\n");

  const std::string log = vek::e2e::ReadFile(log_);
  const auto at = [&log](const char* text, size_t from = 0) { return log.find(text, from); };
  const size_t up = at("reverse link 9 event 15 result 1");
  const size_t down = at("reverse link 9 event 16 result 1");
  ASSERT_NE(down, std::string::npos);
  // The daemon's own lines (netd's reach the log through a pipe, later).
  // Up: states, policies, the datapath forwarding and device, the route.
  EXPECT_LT(at("inserting outgoing XFRM state"), at("inserting output XFRM policy"));
  EXPECT_LT(at("inserting output XFRM policy"), at("forwarding 192.0.2.7 to rmnet_rev0"));
  EXPECT_LT(at("forwarding 192.0.2.7 to rmnet_rev0"), at("transport wlan0 set 1 references"));
  EXPECT_LT(at("transport wlan0 set 1 references"), at("Successfully installed ip route"));
  EXPECT_LT(at("Successfully installed ip route"), up);
  // Down: the route, the device, policies, then states.
  const size_t route = at("Successfully removed ip route", up);
  EXPECT_LT(route, at("transport wlan0 set 0 references", up));
  EXPECT_LT(at("transport wlan0 set 0 references", up), at("removing output XFRM policy", up));
  EXPECT_LT(at("removing output XFRM policy", up), at("removing TX XFRM state", up));
  EXPECT_LT(at("removing TX XFRM state", up), down);

  listeners_.clear();
  EXPECT_EQ(watch_->Stop(), 0);
  vek::e2e::ExpectNoSanitizerReports(vek::e2e::ReadFile(log_), "ifmxd_host");
}

TEST_F(ReverseLinkE2eTest, AHundredBringUpsAndTearDownsLeaveNothingBehind) {
  // One cycle first (it opens what later cycles reuse), then 99 more once the
  // test has looked at what the first left.
  constexpr int kCycles = 100;
  const std::string cycle =
      "reverse-up 9 rmnet_rev0 iwlan-s2b 192.0.2.7 10.0.0.2 203.0.113.1 4500\n"
      "reverse-down 9\n";
  std::string script = std::string(kTunnelScript) + "reverse-down 9\nclients 2\n";
  for (int i = 1; i < kCycles; ++i) script += cycle;
  WriteScript(script);
  StartWatch();
  ConnectWifi();
  AddListener();
  const std::string removed =
      "Command [iptables -w -t nat -D ostr_ifmx_masquerade_skip -s 192.0.2.7 -j ACCEPT] rc [0]";
  ASSERT_TRUE(WaitForText(log_, "reverse link 9 event 16 result 1")) << vek::e2e::ReadFile(log_);
  ASSERT_TRUE(WaitForText(log_, removed));
  const pid_t daemon = DaemonPid();
  ASSERT_GT(daemon, 0);
  const auto descriptors = [daemon] {
    const std::filesystem::path fds = "/proc/" + std::to_string(daemon) + "/fd";
    return std::distance(std::filesystem::directory_iterator(fds),
                         std::filesystem::directory_iterator());
  };
  const auto open_first = descriptors();
  const std::string rules = InNamespace("ip rule; ip -6 rule");
  // Every route but the kernel's own of the IPv6 link-local addresses (they
  // come as the addresses settle).
  const std::string route_list =
      "{ ip route show table all; ip -6 route show table all; } | grep -v \"^local fe80::\"";
  const std::string routes = InNamespace(route_list);
  const std::string nat = InNamespace("iptables -t nat -S");
  const std::string reserved = InNamespace("sysctl -n net.ipv4.ip_local_reserved_ports");
  const std::string listing = vek::e2e::ReadFile(listing_);

  AddListener();
  ASSERT_TRUE(WaitForText(log_, "modem script done", 300)) << vek::e2e::ReadFile(log_);
  ASSERT_TRUE(WaitForCount(log_, removed, kCycles));
  const std::string log = vek::e2e::ReadFile(log_);
  EXPECT_EQ(CountOf(log, "reverse link 9 event 15 result 1"), kCycles);
  EXPECT_EQ(CountOf(log, "reverse link 9 event 16 result 1"), kCycles);
  EXPECT_EQ(CountOf(log,
                    "Command [iptables -w -t nat -A ostr_ifmx_masquerade_skip -s 192.0.2.7 "
                    "-j ACCEPT] rc [0]"),
            kCycles);
  // The same daemon all along, with the descriptors it had after one cycle
  // and the connection of the second client.
  EXPECT_EQ(DaemonPid(), daemon);
  EXPECT_EQ(descriptors(), open_first + 1);
  EXPECT_EQ(InNamespace("ip xfrm policy"), "");
  EXPECT_EQ(InNamespace("ip rule; ip -6 rule"), rules);
  EXPECT_EQ(InNamespace(route_list), routes);
  EXPECT_EQ(InNamespace("ip route show table " + table_), "default via 10.0.0.1 dev wlan0 \n");
  EXPECT_EQ(InNamespace("iptables -t nat -S"), nat);
  EXPECT_EQ(nat.find("192.0.2.7"), std::string::npos) << nat;
  EXPECT_EQ(InNamespace("sysctl -n net.ipv4.ip_local_reserved_ports"), reserved);
  EXPECT_EQ(ReservedPorts(reserved), (std::set<int>{4500, 5060, 7275}));
  // No state, datapath device or forwarding; the modem's port is still held
  // and no tunnel socket is left to hand out.
  EXPECT_EQ(vek::e2e::ReadFile(listing_), listing);
  for (const char* gone :
       {"xfrm-state", "datapath-device", "datapath-forwarding", "datapath-encap-port"}) {
    EXPECT_EQ(listing.find(gone), std::string::npos) << listing;
  }
  EXPECT_EQ(AskForSocket("4500"), "0 0 0\n");
  EXPECT_TRUE(WaitForCount(log_, "netd: forwarding off", kCycles));
  EXPECT_EQ(InNamespace("sysctl -n net.ipv4.ip_forward"), "0\n");

  listeners_.clear();
  EXPECT_EQ(watch_->Stop(), 0);
  vek::e2e::ExpectNoSanitizerReports(vek::e2e::ReadFile(log_), "ifmxd_host");
}

TEST_F(ReverseLinkE2eTest, AnEncapsulatedCIwlanTunnelsFlowFollowsTheFlowServicesRestart) {
  WriteScript(
      "is\n"
      "dfs-request 7 4 17 4500\n"
      "clients 1\n"
      "reverse-up 9 rmnet_rev0 c-iwlan 192.0.2.7 10.0.0.2 203.0.113.1 4500\n"
      "clients 2\n"
      "reverse-down 9\n");
  StartWatch({"--llc-config", "1"});
  ASSERT_TRUE(WaitForText(log_, "Inited shs client"));
  ConnectWifi();
  AddListener();
  ASSERT_TRUE(WaitForText(log_, "reverse link 9 event 15 result 1")) << vek::e2e::ReadFile(log_);
  EXPECT_TRUE(WaitForText(log_, "flowprid: flow 100 added family 2 port 4500"));

  // The flow service restarts (a new process on the same socket): the module
  // registers again and sends its flow back.
  const pid_t service = ChildNamed("flowprid_servic");
  ASSERT_GT(service, 0);
  ASSERT_EQ(::kill(service, SIGKILL), 0);
  const std::string service_log = root_ + "/flowprid.log";
  Child restarted({VEK_FLOWPRID_SERVICE}, root_, service_log);
  EXPECT_TRUE(WaitForText(log_, "flowprid restart detected"));
  EXPECT_TRUE(WaitForText(service_log, "flowprid: flow 100 added family 2 port 4500"))
      << vek::e2e::ReadFile(log_);
  EXPECT_EQ(CountOf(vek::e2e::ReadFile(log_), "Inited shs client"), 2);

  // Down: the flow goes from the service that holds it now.
  AddListener();
  ASSERT_TRUE(WaitForText(log_, "reverse link 9 event 16 result 1")) << vek::e2e::ReadFile(log_);
  EXPECT_TRUE(WaitForText(service_log, "flowprid: flow 100 deleted"));
  listeners_.clear();
  EXPECT_EQ(watch_->Stop(), 0);
  EXPECT_EQ(restarted.Stop(), 0);
  vek::e2e::ExpectNoSanitizerReports(vek::e2e::ReadFile(log_), "ifmxd_host");
}

TEST_F(ReverseLinkE2eTest, ADaemonKilledWithALiveLinkIsCleanedUpByItsRestart) {
  WriteScript(kTunnelScript);
  StartWatch();
  ConnectWifi();
  AddListener();
  ASSERT_TRUE(WaitForText(log_, "reverse link 9 event 15 result 1")) << vek::e2e::ReadFile(log_);
  ASSERT_TRUE(WaitForText(log_,
                          "Command [iptables -w -t nat -A ostr_ifmx_masquerade_skip -s "
                          "192.0.2.7 -j ACCEPT] rc [0]"));
  ASSERT_NE(InNamespace("ip xfrm policy"), "");

  // The restarted daemon's modem only comes into service.
  WriteScript("is\n");
  const pid_t daemon = DaemonPid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(::kill(daemon, SIGKILL), 0);
  ASSERT_TRUE(WaitForText(log_, "ifmxd_host ended with status 137, started again"));
  ASSERT_TRUE(WaitForCount(log_, "ifmxd_host ready", 2)) << vek::e2e::ReadFile(log_);
  ASSERT_TRUE(WaitForCount(log_, "OVMI_DFS_INDICATION_REGISTER_REQ_V01 passed", 2));
  const std::string log = vek::e2e::ReadFile(log_);
  const std::string restarted = log.substr(log.find("started again"));
  EXPECT_EQ(CountOf(restarted, "Got entry from recovery file"), 1) << restarted;
  EXPECT_EQ(CountOf(restarted, "link 9 transport wlan0 iface rmnet_rev0 family 2 addr 192.0.2.7"),
            1);
  // The link's kernel state is gone: policies, the gateway route, the NAT
  // exemption (its chain rebuilt, not cleaned rule by rule).
  EXPECT_EQ(InNamespace("ip xfrm policy"), "");
  EXPECT_EQ(InNamespace("ip route show table " + table_), "default via 10.0.0.1 dev wlan0 \n");
  const std::string nat = InNamespace("iptables -t nat -S");
  EXPECT_EQ(nat.find("192.0.2.7"), std::string::npos) << nat;
  EXPECT_NE(nat.find("-A POSTROUTING -j ostr_ifmx_masquerade_skip"), std::string::npos);
  EXPECT_EQ(CountOf(restarted, "-D ostr_ifmx_masquerade_skip -s"), 0);
  // The tunnel's socket went with the killed process.
  EXPECT_EQ(AskForSocket("4500"), "0 0 0\n");

  listeners_.clear();
  EXPECT_EQ(watch_->Stop(), 0);
  vek::e2e::ExpectNoSanitizerReports(vek::e2e::ReadFile(log_), "ifmxd_host");
  // The entry is invalid in the recovery file.
  vek::pathroot::ScopedRoot scoped(root_);
  ASSERT_EQ(Ifmx::IfmxRecovery::init(), 0);
  Ifmx::FileEntry entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.valid = 1;
  entry.ip = 2;
  entry.link = 9;
  entry.type = 2;
  const int found = Ifmx::IfmxRecovery::getInstance()->getEntry(entry);
  EXPECT_TRUE(found != 0 || entry.valid == 0);
  Ifmx::IfmxRecovery::deinit();
}

}  // namespace
