// The display composer's file-transfer client against the other virtual
// machine's file server: composer_sim (with libvmfiletransfer), the OVRTR
// router and the file server run as separate processes under one path root.
// A file is stored, its size queried, retrieved under another name and
// deleted; then the server is killed, the router finds it gone and the
// client refuses every later command.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e_processes.h"
#include "pathroot/pathroot.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the file at `path` holds `text` (bounded: a broken system
// fails instead of hanging).
bool WaitForText(const std::string& path, const std::string& text,
                 Clock::duration limit = std::chrono::seconds(30)) {
  // The steady clock keeps the deadline unaffected by changes to the wall time. The whole file is
  // read again on each pass, so text that arrives in pieces still matches once complete.
  const Clock::time_point deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (vek::e2e::ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(VmFileTransferE2eTest, StoreQueryRetrieveDeleteThenServerDeath) {
  // Declared before the three processes, so it is destroyed after them.
  vek::pathroot::TempRoot root("vmft_e2e");
  const std::string dir = root.path();
  vek::e2e::Process router(VEK_OVRTR_ROUTER, dir, dir + "/router.log");
  ASSERT_TRUE(WaitForText(dir + "/router.log", "ready"));
  vek::e2e::Process server(VEK_VM_FILE_SERVER, dir, dir + "/server.log");
  ASSERT_TRUE(WaitForText(dir + "/server.log", "ready"));

  std::string content(300 * 1024 + 5, '\0');
  // The pattern varies from byte to byte and includes zeros: index 1 gives 7919 >> 3 = 989, stored
  // as 0xDD. The odd 5 bytes make the size, 307205, no multiple of 1024, so a lost tail would
  // show.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 3);
  std::ofstream(dir + "/a.bin", std::ios::binary) << content;
  // Commands up to the first delete need a live server; those after the wait for its death must be
  // refused. The temporary stream closes at the end of the statement, so the script is complete
  // before the composer starts.
  std::ofstream(dir + "/script.txt") << "open libvmfiletransfer.so\n"
                                        "vmft.create\n"
                                        "vmft.init\n"
                                        "vmft.store "
                                     << dir << "/a.bin\n"
                                     << "vmft.query a.bin\n"
                                        "vmft.retrieve a.bin "
                                     << dir << "/b.bin\n"
                                     << "vmft.delete\n"
                                        "vmft.wait_death 30\n"
                                        "vmft.query a.bin\n"
                                        "vmft.store "
                                     << dir << "/a.bin\n"
                                     << "vmft.retrieve a.bin " << dir << "/c.bin\n"
                                     << "vmft.delete\n"
                                        "vmft.deinit\n";
  const std::string log = dir + "/composer.log";
  const std::string script = dir + "/script.txt";
  vek::e2e::Process composer(VEK_COMPOSER_SIM, dir, [&] {
    // Standard error then shares this append-mode descriptor, so both streams land in one log in
    // the order written.
    FILE* out = std::freopen(log.c_str(), "a", stdout);
    if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
    ::setenv("VEK_SIM_ROOT", dir.c_str(), 1);
    ::setenv("LD_LIBRARY_PATH", VEK_DISPLAY_PLUGIN_DIR, 1);
    ::execl(VEK_COMPOSER_SIM, VEK_COMPOSER_SIM, script.c_str(), static_cast<char*>(nullptr));
  });

  // The first delete is the last command before the wait for the server's death, so its line means
  // the first half has been logged.
  ASSERT_TRUE(WaitForText(log, "vmft.delete rc=0")) << vek::e2e::ReadFile(log);
  std::string before = vek::e2e::ReadFile(log);
  EXPECT_NE(before.find("vmft.init rc=0"), std::string::npos);
  EXPECT_NE(before.find("vmft.store rc=0"), std::string::npos);
  EXPECT_NE(before.find("vmft.query rc=0 size=" + std::to_string(content.size())),
            std::string::npos);
  EXPECT_NE(before.find("vmft.retrieve rc=0"), std::string::npos);
  EXPECT_EQ(std::system(("cmp -s " + dir + "/a.bin " + dir + "/b.bin").c_str()), 0);
  // The delete command carries no name, yet the stored a.bin must be gone.
  EXPECT_FALSE(std::ifstream(vek::pathroot::Resolve("/data/vendor/vmfileserver/a.bin")).good());

  // SIGKILL cannot be caught, so the server has no chance to sign off. Killing it earlier could
  // fail the first half.
  server.Kill(SIGKILL);
  ASSERT_TRUE(WaitForText(log, "vmft.deinit rc=0")) << vek::e2e::ReadFile(log);
  // The log only grows, so cutting at the earlier length keeps first-half lines from satisfying
  // these checks.
  std::string after = vek::e2e::ReadFile(log).substr(before.size());
  EXPECT_NE(after.find("vmft.wait_death rc=0 deaths=1 client=0"), std::string::npos) << after;
  EXPECT_NE(after.find("vmft.query rc=-22"), std::string::npos) << after;
  EXPECT_NE(after.find("vmft.store rc=-22"), std::string::npos) << after;
  EXPECT_NE(after.find("vmft.retrieve rc=-22"), std::string::npos) << after;
  EXPECT_NE(after.find("vmft.delete rc=-22"), std::string::npos) << after;
  // Even an empty c.bin would open and fail this: a refused retrieve must not create its target.
  EXPECT_FALSE(std::ifstream(dir + "/c.bin").good());
  vek::e2e::ExpectNoSanitizerReports(
      vek::e2e::ReadFile(log) + vek::e2e::ReadFile(dir + "/router.log"),
      "composer_sim or ovrtr_router");
}

}  // namespace
