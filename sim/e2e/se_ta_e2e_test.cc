// The board's TEE and secure element as the watch runs them: ese_sim behind
// the SPI bus, xtee_host with se_access_ta loaded, and a client trusted
// application, three processes under a fresh path root. The factory
// provisions the StrongBox keys through the command entry; at the next load
// the root of trust is established with the element (state 3). A client then
// reaches an applet its rules allow (through WTX requests of the element and
// a block it sends with a broken EDC) and
// is refused one they do not. The TEE's T=1 dumps are checked by an
// independent decoder, which also looks for the secrets in every log.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace {

using vek::e2e::ReadFile;

// A program with arguments under the root, its output appended to `log`.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& root, const std::string& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::FILE* out = std::freopen(log.c_str(), "a", stdout);
      if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
      ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      std::_Exit(127);
    }
  }
  ~Child() { Stop(SIGKILL); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The exit status, or -1 when it did not end within `seconds`.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 20 && pid_ > 0; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  void Stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

bool WaitForText(const std::string& file, const std::string& text, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (ReadFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

constexpr char kClientUuid[] = "5E7C1E00000000000000000000000001";

class SeTaEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/se_ta_e2e.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/vendor/etc/xtee");
    std::filesystem::create_directories(root_ + "/run");
    // The board's settings, as the watch runs it, with the trace kept on
    // for the T=1 dumps (the later line holds).
    std::filesystem::copy_file(VEK_BOARD_SETTINGS, root_ + "/vendor/etc/xtee/settings.conf");
    std::ofstream(root_ + "/vendor/etc/xtee/settings.conf", std::ios::app)
        << "OEM_ese_feature_mask 0x101\n";
    std::ofstream clients(root_ + "/vendor/etc/xtee/client_tas");
    clients << kClientUuid << " " << VEK_SE_CLIENT << "\n";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::unique_ptr<Child> StartTee(const std::string& log) {
    auto tee = std::make_unique<Child>(std::vector<std::string>{VEK_XTEE_HOST, "--ta", VEK_SE_TA},
                                       root_, log);
    EXPECT_TRUE(WaitForText(log, "serving client TAs", 30)) << ReadFile(log);
    return tee;
  }
  // The client's output lines.
  std::string Client(const std::vector<std::string>& args, int* status) {
    const std::string log = root_ + "/run/client.log";
    std::filesystem::remove(log);
    std::vector<std::string> all = {VEK_SE_CLIENT};
    all.insert(all.end(), args.begin(), args.end());
    Child client(all, root_, log);
    *status = client.Wait(60);
    return ReadFile(log);
  }

  std::string root_;
};

TEST_F(SeTaEndToEnd, RootOfTrustAtLoadAndAppletsAsTheRulesSay) {
  const std::string ese_log = root_ + "/run/ese_sim.log";
  Child ese({VEK_ESE_SIM, "--rules", VEK_BOARD_RULES, "--applet", "A0000000010101", "--applet",
             "A0000000020202", "--crc", "--ifs", "512", "--fault", "wtx:2:B0", "--fault", "edc:45"},
            root_, ese_log);
  ASSERT_TRUE(WaitForText(ese_log, "serving the SPI bus", 30)) << ReadFile(ese_log);

  // Factory boot: no keys yet, so no root of trust; the provisioning client
  // shares and commits them.
  const std::string factory_log = root_ + "/run/xtee_factory.log";
  {
    auto tee = StartTee(factory_log);
    EXPECT_NE(ReadFile(factory_log).find("root of trust state 1 (keys not locked)"),
              std::string::npos);
    int status = -1;
    const std::string out = Client({"provision"}, &status);
    EXPECT_EQ(status, 0) << out;
    for (int id = 1; id <= 5; ++id) {
      EXPECT_NE(out.find("command " + std::to_string(id) + " status 0"), std::string::npos) << out;
    }
    tee->Stop(SIGTERM);
  }

  // The next boot: the root of trust is established at load.
  const std::string boot_log = root_ + "/run/xtee_boot.log";
  auto tee = StartTee(boot_log);
  EXPECT_NE(ReadFile(boot_log).find("StrongBox root of trust state 3 (keys locked)"),
            std::string::npos)
      << ReadFile(boot_log);
  EXPECT_NE(ReadFile(boot_log).find("RoT establishment succeeded"), std::string::npos);

  int status = -1;
  // A 400-byte command and answer: one extended block each way at the IFS
  // of 512 negotiated after the ATR.
  const std::string data(800, 'A');
  std::string out =
      Client({"apdu", "A0000000010101", "80B0000003C0FFEE", "80B00000000190" + data}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("select result=0 receive=0 answer=9000"), std::string::npos) << out;
  // The element asked for more time twice before it answered.
  EXPECT_NE(out.find("apdu result=0 receive=0 answer=C0FFEE9000"), std::string::npos) << out;
  EXPECT_NE(out.find("apdu result=0 receive=0 answer=" + data + "9000"), std::string::npos) << out;
  EXPECT_NE(ReadFile(boot_log).find("IFSC & IFSD updated to max supported value"),
            std::string::npos);
  EXPECT_NE(ReadFile(ese_log).find("LEN=407 EDC=ok"), std::string::npos);
  // The block the element sent with a broken EDC was refused (R-block, EDC
  // error) and sent again.
  const std::string boot = ReadFile(boot_log);
  EXPECT_TRUE(boot.find("TEETX: [005]5A81") != std::string::npos ||
              boot.find("TEETX: [005]5A91") != std::string::npos);

  out = Client({"apdu", "A0000000020202", "80B0000000"}, &status);
  EXPECT_NE(out.find("select result=17 "), std::string::npos) << out;
  EXPECT_NE(out.find("apdu result=17 "), std::string::npos) << out;

  // The same program under another file is no registered client: not served.
  const std::string other = root_ + "/run/other_client";
  std::filesystem::copy_file(VEK_SE_CLIENT, other);
  std::filesystem::permissions(other, std::filesystem::perms::owner_all);
  {
    const std::string log = root_ + "/run/other.log";
    Child client({other, "apdu", "A0000000010101"}, root_, log);
    EXPECT_NE(client.Wait(60), 0);
    EXPECT_EQ(ReadFile(log).find("open status=0"), std::string::npos) << ReadFile(log);
  }
  EXPECT_NE(ReadFile(boot_log).find("refused a client that is no registered TA"),
            std::string::npos);
  tee->Stop(SIGTERM);
  ese.Stop(SIGTERM);

  // Every block the TEE wrote reached the element intact.
  EXPECT_NE(ReadFile(ese_log).find("rx PCB="), std::string::npos);
  EXPECT_EQ(ReadFile(ese_log).find("EDC=bad"), std::string::npos);

  for (const std::string& log : {factory_log, boot_log}) {
    const std::string command = std::string("python3 ") + VEK_T1_TRANSCRIPT + " " + log +
                                " --secrets " + root_ + "/data/vendor/xtee/strongbox --also " +
                                ese_log + " > " + root_ + "/run/transcript.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(root_ + "/run/transcript.txt");
    EXPECT_NE(ReadFile(log).find("withheld"), std::string::npos);  // StrongBox traffic
  }
  // The decoder finds a fault when there is one: a block whose EDC no
  // longer holds, and a block sent with the wrong N(S).
  const std::string text = ReadFile(boot_log);
  const std::string tx = "TEETX: [010]5A00";  // an unchained I-block with N(S) 0
  const size_t at = text.find(tx);
  ASSERT_NE(at, std::string::npos);
  for (const char* fault : {"edc", "sequence"}) {
    std::string broken = text;
    if (std::string(fault) == "edc") {
      char& digit = broken[at + tx.size() + 4];
      digit = digit == '0' ? '1' : '0';
    } else {
      broken[at + tx.size() - 2] = '4';  // PCB 0x40
    }
    const std::string file = root_ + "/run/broken.log";
    std::ofstream(file) << broken;
    const std::string command = std::string("python3 ") + VEK_T1_TRANSCRIPT + " " + file + " > " +
                                root_ + "/run/transcript.txt 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0) << fault;
    const std::string found = ReadFile(root_ + "/run/transcript.txt");
    EXPECT_NE(found.find(std::string(fault) == "edc" ? "bad EDC" : "N(S) 1, want 0"),
              std::string::npos)
        << found;
  }
  vek::e2e::ExpectNoSanitizerReports(ReadFile(factory_log) + ReadFile(boot_log) + ReadFile(ese_log),
                                     "xtee_host or ese_sim");
}

}  // namespace
