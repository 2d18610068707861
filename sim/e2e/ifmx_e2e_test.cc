// The data-services daemon end to end: ifmxd_host with the modem proxy
// module runs in a user and network namespace of its own (unshare -Urn) with
// a veth as wlan0 and the modem's link-local interface rmnet_ll0 (down at
// first); ifmx_vh_listen, a second process on libifmx_vh, registers over the
// daemon's socket under the path root. The link-local interface going up in
// the daemon's namespace reaches the listener as vendor-hook event 2; the
// recovery entries an earlier run left are read back by the daemon on each
// restart and kept, those of reverse links replayed, removed from the kernel
// and invalidated. The scripted modem's DFS service asks the module for
// sockets once the modem is in service; the namespace's reserved-port list
// holds them until the modem gives them back.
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
#include <regex>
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
    for (int i = 0; i < 200; ++i) {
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

bool WaitForText(const std::string& file, const std::string& text, int seconds = 20) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (vek::e2e::ReadFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The ports of a reserved-port list as the kernel prints it ("a,b-c,...").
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

Ifmx::FileEntry Entry(uint8_t ip, uint8_t link, uint8_t fill) {
  Ifmx::FileEntry entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.valid = 1;
  entry.ip = ip;
  entry.link = link;
  entry.type = 2;
  std::memset(entry.payload, fill, sizeof(entry.payload));
  return entry;
}

class IfmxE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/ifmx_e2e_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root_ = folder;
    daemon_log_ = root_ + "/ifmxd.log";
    listener_log_ = root_ + "/listener.log";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::vector<std::string> DaemonArgs() const {
    return {"unshare",
            "-Urn",
            "sh",
            "-c",
            "ip link set lo up && ip link add wlan0 type veth peer name wlan0_peer && "
            "ip link set wlan0_peer up && ip link set wlan0 up && "
            "ip link add rmnet_ll0 type veth peer name rmnet_ll0_m && "
            "exec \"$0\" --module \"$1\" --ll-iface rmnet_ll0",
            VEK_IFMXD_HOST,
            VEK_IFMX_MODEMPROXY};
  }
  // Runs `command` in the namespace of the daemon `daemon`.
  static std::string InDaemonNamespace(const Child& daemon, const std::string& command) {
    const std::string full = "nsenter -t " + std::to_string(daemon.pid()) +
                             " -U -n --preserve-credentials " + command + " 2>&1";
    std::string out;
    FILE* pipe = popen(full.c_str(), "r");
    char buffer[256];
    while (pipe != nullptr && fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
    if (pipe != nullptr) pclose(pipe);
    return out;
  }

  std::string root_;
  std::string daemon_log_;
  std::string listener_log_;
};

TEST_F(IfmxE2eTest, VendorHookClientHearsTheLinkLocalInterfaceComeUp) {
  Child daemon(DaemonArgs(), root_, daemon_log_);
  ASSERT_TRUE(WaitForText(daemon_log_, "ifmxd_host ready, watching rmnet_ll0"))
      << vek::e2e::ReadFile(daemon_log_);
  EXPECT_TRUE(WaitForText(daemon_log_, "module ModemProxy instantiated"));

  Child listener({VEK_IFMX_VH_LISTEN}, root_, listener_log_);
  ASSERT_TRUE(WaitForText(listener_log_, "registered")) << vek::e2e::ReadFile(listener_log_);
  ASSERT_TRUE(WaitForText(daemon_log_, "client subscribed (1)"));

  ASSERT_EQ(InDaemonNamespace(daemon, "ip link set rmnet_ll0_m up"), "");
  ASSERT_EQ(InDaemonNamespace(daemon, "ip link set rmnet_ll0 up"), "");
  EXPECT_TRUE(WaitForText(listener_log_, "vh event 2 mask 0x41 link "))
      << vek::e2e::ReadFile(listener_log_);
  EXPECT_NE(vek::e2e::ReadFile(listener_log_).find("device rmnet_ll0\n"), std::string::npos);
  // Its link-local address reaches the module as interface event 18.
  ASSERT_EQ(InDaemonNamespace(daemon, "ip -6 addr add fe80::7/64 dev rmnet_ll0 nodad"), "");
  EXPECT_TRUE(WaitForText(daemon_log_, "address fe80::7 added to rmnet_ll0"));
  EXPECT_TRUE(WaitForText(daemon_log_, "creating LL network"));

  ASSERT_EQ(InDaemonNamespace(daemon, "ip link set rmnet_ll0 down"), "");
  EXPECT_TRUE(WaitForText(listener_log_, "vh event 3 mask 0x41"));

  EXPECT_EQ(listener.Stop(), 0);
  EXPECT_EQ(daemon.Stop(), 0);
  vek::e2e::ExpectNoSanitizerReports(vek::e2e::ReadFile(daemon_log_), "ifmxd_host");
  vek::e2e::ExpectNoSanitizerReports(vek::e2e::ReadFile(listener_log_), "ifmx_vh_listen");
}

TEST_F(IfmxE2eTest, ScriptedModemRestartReachesTheVendorHookClient) {
  const std::string script = root_ + "/modem.script";
  {
    std::ofstream out(script);
    out << "# the modem restarts once a client listens\nclients 1\noos\nwait 10\nis\n";
  }
  std::vector<std::string> args = DaemonArgs();
  args[4] += " --modem-script \"$2\"";
  args.push_back(script);
  Child daemon(args, root_, daemon_log_);
  ASSERT_TRUE(WaitForText(daemon_log_, "ifmxd_host ready")) << vek::e2e::ReadFile(daemon_log_);
  Child listener({VEK_IFMX_VH_LISTEN}, root_, listener_log_);
  ASSERT_TRUE(WaitForText(daemon_log_, "modem script done")) << vek::e2e::ReadFile(daemon_log_);
  ASSERT_TRUE(WaitForText(listener_log_, "vh event 6 "));
  const std::string heard = vek::e2e::ReadFile(listener_log_);
  EXPECT_LT(heard.find("vh event 7 "), heard.find("vh event 6 ")) << heard;
  const std::string log = vek::e2e::ReadFile(daemon_log_);
  EXPECT_LT(log.find("modem out of service"), log.find("modem in service"));
  EXPECT_EQ(listener.Stop(), 0);
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST_F(IfmxE2eTest, RestartedDaemonReadsItsRecoveryEntriesBack) {
  {
    // The entries an earlier run of the module left in the file.
    vek::pathroot::ScopedRoot scoped(root_);
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(Ifmx::IfmxRecovery::kPath));
    ASSERT_EQ(Ifmx::IfmxRecovery::init(), 0);
    ASSERT_EQ(Ifmx::IfmxRecovery::getInstance()->writeEntry(Entry(2, 4, 0x24)), 0);
    ASSERT_EQ(Ifmx::IfmxRecovery::getInstance()->writeEntry(Entry(10, 4, 0xA4)), 0);
    Ifmx::IfmxRecovery::deinit();
  }
  for (int run = 1; run <= 2; ++run) {
    const std::string run_log = daemon_log_ + "." + std::to_string(run);
    Child daemon(DaemonArgs(), root_, run_log);
    ASSERT_TRUE(WaitForText(run_log, "ifmxd_host ready"));
    EXPECT_EQ(daemon.Stop(), 0);
    const std::string log = vek::e2e::ReadFile(run_log);
    EXPECT_EQ(CountOf(log, "Succesfully reloading recovery file!"), 1);
    EXPECT_EQ(CountOf(log, "recovery file reloaded after a restart"), 1);
    vek::e2e::ExpectNoSanitizerReports(log, "ifmxd_host");
  }
  vek::pathroot::ScopedRoot scoped(root_);
  ASSERT_EQ(Ifmx::IfmxRecovery::init(), 0);
  EXPECT_TRUE(Ifmx::IfmxRecovery::checkIfRestarted());
  for (auto [ip, fill] : {std::pair<uint8_t, uint8_t>{2, 0x24}, {10, 0xA4}}) {
    Ifmx::FileEntry entry = Entry(ip, 4, 0);
    ASSERT_EQ(Ifmx::IfmxRecovery::getInstance()->getEntry(entry), 0) << int(ip);
    EXPECT_EQ(entry.payload[4023], fill);
  }
  Ifmx::IfmxRecovery::deinit();
  EXPECT_EQ(vek::e2e::ReadFile(vek::pathroot::Resolve(Ifmx::IfmxRecovery::kPath)).substr(0, 10),
            "2        \n");
}

TEST_F(IfmxE2eTest, RestartedDaemonRemovesTheReverseLinksAKilledOneLeft) {
  {
    // A daemon killed with reverse link 9 up left its reference entry: the
    // IWLAN S2B connection 192.0.2.7 on rmnet_rev1 over wlan0.
    vek::pathroot::ScopedRoot scoped(root_);
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(Ifmx::IfmxRecovery::kPath));
    ASSERT_EQ(Ifmx::IfmxRecovery::init(), 0);
    Ifmx::FileEntry entry = Entry(2, 9, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(&entry);
    std::snprintf(reinterpret_cast<char*>(bytes + 8), 16, "rmnet_rev1");
    std::snprintf(reinterpret_cast<char*>(bytes + 24), 16, "wlan0");
    std::snprintf(reinterpret_cast<char*>(bytes + 40), 46, "192.0.2.7");
    const int32_t technology = -32735;  // IWLAN S2B
    const uint32_t address = 0xC0000207;
    bytes[88 + 8] = 1;
    std::memcpy(bytes + 88 + 12, &technology, sizeof(technology));
    bytes[88 + 18] = 1;
    std::memcpy(bytes + 88 + 20, &address, sizeof(address));
    ASSERT_EQ(Ifmx::IfmxRecovery::getInstance()->writeEntry(entry), 0);
    Ifmx::IfmxRecovery::deinit();
  }
  Child daemon(DaemonArgs(), root_, daemon_log_);
  ASSERT_TRUE(WaitForText(daemon_log_, "ifmxd_host ready")) << vek::e2e::ReadFile(daemon_log_);
  EXPECT_EQ(daemon.Stop(), 0);
  const std::string log = vek::e2e::ReadFile(daemon_log_);
  EXPECT_EQ(CountOf(log, "Got entry from recovery file"), 1) << log;
  EXPECT_EQ(CountOf(log, "link 9 transport wlan0 iface rmnet_rev1 family 2 addr 192.0.2.7"), 1);
  // The NAT exemption goes with the chain, not rule by rule.
  EXPECT_EQ(CountOf(log, "-D ostr_ifmx_masquerade_skip -s"), 0);
  vek::e2e::ExpectNoSanitizerReports(log, "ifmxd_host");
  vek::pathroot::ScopedRoot scoped(root_);
  ASSERT_EQ(Ifmx::IfmxRecovery::init(), 0);
  Ifmx::FileEntry entry = Entry(2, 9, 0);
  const int found = Ifmx::IfmxRecovery::getInstance()->getEntry(entry);
  EXPECT_TRUE(found != 0 || entry.valid == 0);
  Ifmx::IfmxRecovery::deinit();
}

TEST_F(IfmxE2eTest, EncapsulationSocketServerAnswersOnlyForATunnel) {
  Child daemon(DaemonArgs(), root_, daemon_log_);
  ASSERT_TRUE(WaitForText(daemon_log_, "Created listener, waiting for incoming connections"))
      << vek::e2e::ReadFile(daemon_log_);
  const std::string socket_path = root_ + "/dev/socket/ifmxd/ifmx_interface_socket";
  EXPECT_EQ(std::filesystem::status(socket_path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::group_write);
  // A program of another process asks as a tunnel's user would; with no
  // tunnel recorded for the port it receives neither data nor a socket.
  const std::string client =
      "python3 -c 'import socket,sys\n"
      "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
      "s.connect(sys.argv[1]); s.send(sys.argv[2].encode())\n"
      "try:\n"
      "  m,f,fl,a=socket.recv_fds(s,512,1)\n"
      "except ConnectionResetError:\n"
      "  m,f=b\"\",[]\n"
      "print(len(m),len(f))' ";
  for (const char* port : {"4500", "0x1194", "70000"}) {
    FILE* pipe = popen((client + socket_path + " " + port + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char out[128] = {};
    ASSERT_NE(fgets(out, sizeof(out), pipe), nullptr);
    pclose(pipe);
    EXPECT_STREQ(out, "0 0\n") << port;
  }
  EXPECT_TRUE(WaitForText(daemon_log_, "Could not get src/dst for tech -32735 for port 4500"));
  EXPECT_EQ(CountOf(vek::e2e::ReadFile(daemon_log_), "for port 4500"), 2);
  EXPECT_TRUE(WaitForText(daemon_log_, "Error occured when converting port string 70000"));
  // Started as the simulated watch starts it, the daemon's modem is in
  // service: the module holds the well-known ports and has its DFS client.
  EXPECT_TRUE(WaitForText(daemon_log_, "OVMI_DFS_INDICATION_REGISTER_REQ_V01 passed"));
  EXPECT_EQ(InDaemonNamespace(daemon, "sysctl -n net.ipv4.ip_local_reserved_ports"), "5060,7275\n");
  EXPECT_EQ(daemon.Stop(), 0);
  vek::e2e::ExpectNoSanitizerReports(vek::e2e::ReadFile(daemon_log_), "ifmxd_host");
}

TEST_F(IfmxE2eTest, ScriptedModemHoldsSocketsOverDfsUntilItGivesThemBack) {
  const std::string script = root_ + "/modem.script";
  {
    std::ofstream out(script);
    out << "is\n"
           "# one UDP/IPv4 socket on any port, then both kinds of both families on 40000\n"
           "dfs-request 7 4 17 0\n"
           "dfs-request 8 16 255 40000\n"
           "# given back once a client listens\n"
           "clients 1\n"
           "dfs-release\n";
  }
  std::vector<std::string> args = DaemonArgs();
  args[4] += " --modem-script \"$2\"";
  args.push_back(script);
  Child daemon(args, root_, daemon_log_);
  ASSERT_TRUE(WaitForText(daemon_log_, "modem: identifier 8 ")) << vek::e2e::ReadFile(daemon_log_);
  // The module logs its count once the modem's answer has returned.
  ASSERT_TRUE(WaitForText(daemon_log_, "Allocated 8 sockets for indentifier 8"));
  const std::string log = vek::e2e::ReadFile(daemon_log_);
  EXPECT_NE(log.find("OVMI_DFS_INDICATION_REGISTER_REQ_V01 passed"), std::string::npos);
  EXPECT_NE(log.find("Allocated 1 sockets for indentifier 7"), std::string::npos);
  EXPECT_NE(log.find("Allocated 8 sockets for indentifier 8"), std::string::npos);
  std::smatch any;
  ASSERT_TRUE(std::regex_search(
      log, any,
      std::regex("modem: identifier 7 handle \\d+ status 0 chosen 1 family 4 transport 17 "
                 "port (\\d+)")))
      << log;
  const int chosen = std::stoi(any[1]);
  EXPECT_GE(chosen, 1025);
  EXPECT_LE(chosen, 65534);
  EXPECT_EQ(CountOf(log, "status 0 chosen 0 family"), 8) << log;

  // The held ports and the two well-known ones are reserved in the namespace.
  EXPECT_EQ(ReservedPorts(InDaemonNamespace(daemon, "sysctl -n net.ipv4.ip_local_reserved_ports")),
            (std::set<int>{5060, 7275, chosen, 40000, 40001}));

  Child listener({VEK_IFMX_VH_LISTEN}, root_, listener_log_);
  ASSERT_TRUE(WaitForText(daemon_log_, "modem script done")) << vek::e2e::ReadFile(daemon_log_);
  EXPECT_NE(vek::e2e::ReadFile(daemon_log_).find("modem: releasing 9 sockets"), std::string::npos);
  EXPECT_EQ(InDaemonNamespace(daemon, "sysctl -n net.ipv4.ip_local_reserved_ports"), "5060,7275\n");
  EXPECT_EQ(listener.Stop(), 0);
  EXPECT_EQ(daemon.Stop(), 0);
  vek::e2e::ExpectNoSanitizerReports(vek::e2e::ReadFile(daemon_log_), "ifmxd_host");
}

}  // namespace
