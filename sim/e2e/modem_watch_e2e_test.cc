// The radio modem service in the watch as sim/run-watch.sh starts it: the
// RIL daemon of the first SIM slot (rild_host with the radio modem module)
// publishes "/slot1"; a client in this process hears the RIL-connected and
// radio-state indications and its baseband request answered with the
// version the daemon scripts; a client process that dies has its callbacks
// cleared in the daemon.

#include <aidl/android/hardware/radio/modem/IRadioModem.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e_processes.h"
#include "modem_test_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using modem_test::Indication;
using modem_test::Recorder;
using modem_test::Response;
namespace modem = aidl::android::hardware::radio::modem;

const std::string kSlot1 = std::string(modem::IRadioModem::descriptor) + "/slot1";

std::shared_ptr<modem::IRadioModem> WaitForService(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    ndk::SpAIBinder binder(AServiceManager_checkService(kSlot1.c_str()));
    if (binder.get() != nullptr) return modem::IRadioModem::fromBinder(binder);
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

class ModemWatchTest : public RunWatchScriptTest {
 protected:
  bool WaitForWatchLog(const std::string& needle, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (WatchLog().find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
};

TEST_F(ModemWatchTest, SlotOneClientHearsIndicationsAndAnswersAndItsDeathClearsTheCallbacks) {
  ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR));
  ASSERT_TRUE(WaitForWatchLog("IRadioModem Stable AIDL addService, status= 0", 120s));

  // A client process that registers, hears both indications and dies.
  pid_t client = ::fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    ABinderProcess_startThreadPool();
    auto service = WaitForService(30s);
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
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(WaitForWatchLog("IRadioModemImpl: Client died, cleaning up callbacks", 30s));

  ABinderProcess_startThreadPool();
  auto service = WaitForService(30s);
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
  EXPECT_EQ(lines[2], "getBasebandVersion serial=5 error=0 VEK.MPSS.1.0");
  ASSERT_TRUE(service->responseAcknowledgement().isOk());
}

}  // namespace
}  // namespace vek::e2e
