// The module in rild_host, its own process, and clients in others: the
// client on "/slot1" hears both indications and its requests answered; a
// client process that dies has its callbacks cleared.

#include <aidl/android/hardware/radio/modem/IRadioModem.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "modem_test_client.h"
#include "pathroot/pathroot.h"
#include "test_util.h"

namespace {

using modem_test::Indication;
using modem_test::Recorder;
using modem_test::Response;
using vek::binder_ndk::testing::ChildProcess;
namespace modem = aidl::android::hardware::radio::modem;

const std::string kSlot1 = std::string(modem::IRadioModem::descriptor) + "/slot1";

std::shared_ptr<modem::IRadioModem> WaitForService() {
  for (int i = 0; i < 2000; ++i) {
    ndk::SpAIBinder binder(AServiceManager_checkService(kSlot1.c_str()));
    if (binder.get() != nullptr) return modem::IRadioModem::fromBinder(binder);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitForText(const std::string& path, const std::string& needle) {
  for (int i = 0; i < 2000; ++i) {
    if (ReadFile(path).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ModemProcessTest, ClientHearsIndicationsAndAnswersAndItsDeathClearsTheCallbacks) {
  const std::string& root = vek::binder_ndk::testing::TestRoot();
  ASSERT_FALSE(root.empty());
  const std::string log = root + "/rild0.log";
  ChildProcess rild({"/bin/sh", "-c",
                     "exec \"$0\" --instance 0 --module \"$1\" --baseband TEST.BB.7 2>\"$2\"",
                     RILD_HOST, MODEM_MODULE, log});

  // A client process that registers and dies.
  pid_t client = ::fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    ABinderProcess_startThreadPool();
    auto service = WaitForService();
    Recorder heard;
    bool ok = service && service
                             ->setResponseFunctions(ndk::SharedRefBase::make<Response>(heard),
                                                    ndk::SharedRefBase::make<Indication>(heard))
                             .isOk();
    ok = ok && heard.WaitFor(2).size() == 2;
    ::_exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(client, &status, 0), client);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(WaitForText(log, "IRadioModemImpl: Client died, cleaning up callbacks"));

  ABinderProcess_startThreadPool();
  auto service = WaitForService();
  ASSERT_NE(service, nullptr);
  Recorder heard;
  ASSERT_TRUE(service
                  ->setResponseFunctions(ndk::SharedRefBase::make<Response>(heard),
                                         ndk::SharedRefBase::make<Indication>(heard))
                  .isOk());
  EXPECT_EQ(heard.WaitFor(2),
            (std::vector<std::string>{"rilConnected type=1", "radioStateChanged type=1 10"}));
  ASSERT_TRUE(service->getBasebandVersion(5).isOk());
  auto lines = heard.WaitFor(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "getBasebandVersion serial=5 error=0 TEST.BB.7");
  ASSERT_TRUE(service->responseAcknowledgement().isOk());
  EXPECT_EQ(rild.Stop(), 0);
}

}  // namespace
