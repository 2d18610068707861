// The radio modem module in a RIL process: the init message publishes the
// interface, the client registers through the service manager, requests
// reach the scripted RIL through the dispatcher, indications come back.

#include <aidl/android/hardware/radio/modem/IRadioModem.h>
#include <android-base/properties.h>
#include <android/binder_manager.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ModemAidlModule.h"
#include "framework/Dispatcher.h"
#include "framework/Log.h"
#include "framework/messages.h"
#include "hostsim/clock.h"
#include "modem_test_client.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace {

namespace modem = aidl::android::hardware::radio::modem;
namespace radio = aidl::android::hardware::radio;
using Status = Message::Callback::Status;
using modem_test::Indication;
using modem_test::Recorder;
using modem_test::Response;

// Answers a request message through its callback.
template <typename R>
void Answer(const std::shared_ptr<Message>& m, Status status, RIL_Errno e, std::shared_ptr<R> r) {
  auto req = std::static_pointer_cast<OvRilRequestMessage>(m);
  req->sendResponse(m, status,
                    std::make_shared<OvRilRequestMessageCallbackPayload>(e, std::move(r)));
}

void AnswerRadioState(RIL_RadioState state) {
  Dispatcher::getInstance().setResponder(
      RequestRadioStateMessage::MESSAGE_NAME, [state](std::shared_ptr<Message> m) {
        std::static_pointer_cast<RequestRadioStateMessage>(m)->sendResponse(
            m, Status::SUCCESS, std::make_shared<RIL_RadioState>(state));
      });
}

const std::string kSlot1 = std::string(modem::IRadioModem::descriptor) + "/slot1";

class ModemModuleTest : public ::testing::Test {
 protected:
  ModemModuleTest()
      : dir_(std::filesystem::temp_directory_path() /
             ("modem_module_test_" + std::to_string(::getpid()))),
        root_((std::filesystem::remove_all(dir_), std::filesystem::create_directories(dir_),
               dir_.string())) {
    AnswerRadioState(RADIO_STATE_ON);
  }
  ~ModemModuleTest() override { std::filesystem::remove_all(dir_); }

  void Init(ovril_instance_id_e_type instance = OVRIL_DEFAULT_INSTANCE_ID) {
    Dispatcher::getInstance().dispatch(std::make_shared<OvrilInitMessage>(instance));
    ASSERT_TRUE(Dispatcher::getInstance().waitUntilIdle());
  }
  std::shared_ptr<modem::IRadioModem> Service() {
    ndk::SpAIBinder binder(AServiceManager_checkService(kSlot1.c_str()));
    return modem::IRadioModem::fromBinder(binder);
  }
  ndk::ScopedAStatus Register() {
    return Service()->setResponseFunctions(ndk::SharedRefBase::make<Response>(heard_),
                                           ndk::SharedRefBase::make<Indication>(heard_));
  }
  void Unsol(std::shared_ptr<Message> m) {
    Dispatcher::getInstance().dispatch(std::move(m));
    ASSERT_TRUE(Dispatcher::getInstance().waitUntilIdle());
  }
  std::string WakeLocks() {
    std::ifstream in(vek::pathroot::Resolve("/sys/power/wake_lock"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
  vek::pathroot::ScopedRoot root_;
  Recorder heard_;
  vek::android_log::ScopedCapture log_;
};

TEST_F(ModemModuleTest, UnsolicitedBeforeTheServiceIsDroppedThenInstanceZeroIsSlotOne) {
  Unsol(std::make_shared<RilUnsolRilConnectedMessage>());
  EXPECT_TRUE(log_.Contains("Handling msg: RIL_UNSOL_RIL_CONNECTED"));
  EXPECT_EQ(getModemAidlModule().getImpl(), nullptr);

  Init();
  auto impl = getModemAidlModule().getImpl();
  ASSERT_NE(impl, nullptr);
  ASSERT_NE(Service(), nullptr);
  EXPECT_EQ(impl->getInstanceId(), OVRIL_DEFAULT_INSTANCE_ID);
  // A second init (even for another slot) keeps the first registration.
  Init(OVRIL_SECOND_INSTANCE_ID);
  EXPECT_EQ(getModemAidlModule().getImpl(), impl);
  ndk::SpAIBinder slot2(AServiceManager_checkService(
      (std::string(modem::IRadioModem::descriptor) + "/slot2").c_str()));
  EXPECT_EQ(slot2.get(), nullptr);
}

TEST_F(ModemModuleTest, EachRegistrationGetsConnectedAndRadioState) {
  Init();
  ASSERT_TRUE(Register().isOk());
  ASSERT_TRUE(Register().isOk());
  EXPECT_EQ(heard_.WaitFor(4),
            (std::vector<std::string>{"rilConnected type=1", "radioStateChanged type=1 10",
                                      "rilConnected type=1", "radioStateChanged type=1 10"}));
}

TEST_F(ModemModuleTest, RegistrationFromAnotherUserIsRefused) {
  Init();
  ASSERT_TRUE(::android::base::SetPropertyForTesting(
      ovt::aidl::android::hardware::radio::modem::kClientUidProperty,
      std::to_string(::getuid() + 1)));
  auto status = Register();
  ::android::base::SetPropertyForTesting(
      ovt::aidl::android::hardware::radio::modem::kClientUidProperty, "");
  EXPECT_EQ(status.getExceptionCode(), EX_SECURITY);
  EXPECT_TRUE(heard_.Lines().empty());
  EXPECT_EQ(getModemAidlModule().getImpl()->getResponseCallback(), nullptr);
}

TEST_F(ModemModuleTest, ImmediateAnswers) {
  Init();
  ASSERT_TRUE(Register().isOk());
  heard_.WaitFor(2);
  bool ril_asked = false;
  Dispatcher::getInstance().setResponder("RIL_REQUEST_BASEBAND_VERSION",
                                         [&](std::shared_ptr<Message>) { ril_asked = true; });
  auto service = Service();
  ASSERT_TRUE(service->getHardwareConfig(5).isOk());
  // Answered before the call returned.
  EXPECT_EQ(heard_.Lines().back(), "getHardwareConfig serial=5 error=6 0");
  ASSERT_TRUE(service->sendDeviceState(6, modem::DeviceStateType::CHARGING_STATE, true).isOk());
  EXPECT_EQ(heard_.Lines().back(), "sendDeviceState serial=6 error=0");
  ASSERT_TRUE(service->nvReadItem(7, 1).isOk());
  EXPECT_EQ(heard_.Lines().back(), "nvReadItem serial=7 error=6");
  ASSERT_TRUE(Dispatcher::getInstance().waitUntilIdle());
  EXPECT_FALSE(ril_asked);
}

TEST_F(ModemModuleTest, DispatchedRequestsAnswerThroughTheirCallbacks) {
  Init();
  ASSERT_TRUE(Register().isOk());
  heard_.WaitFor(2);
  auto& d = Dispatcher::getInstance();
  d.setResponder("RIL_REQUEST_RADIO_POWER", [](std::shared_ptr<Message> m) {
    Answer<void>(m, Status::FAILURE, RIL_E_SUCCESS, nullptr);
  });
  d.setResponder("RIL_REQUEST_BASEBAND_VERSION", [](std::shared_ptr<Message> m) {
    Answer(m, Status::SUCCESS, RIL_E_PASSWORD_INCORRECT,
           std::make_shared<ovril::interfaces::RilGetBaseBandResult_t>(
               ovril::interfaces::RilGetBaseBandResult_t{"MPSS.4.2"}));
  });
  d.setResponder("RIL_REQUEST_GET_IMEI_INFO", [](std::shared_ptr<Message> m) {
    Answer(m, Status::SUCCESS, RIL_E_SUCCESS,
           std::make_shared<ovril::interfaces::RilGetImeiInfoResult_t>(
               ovril::interfaces::RilGetImeiInfoResult_t{3, "490154203237518", "01"}));
  });
  d.setResponder("RIL_REQUEST_GET_MODEM_STACK_STATUS", [](std::shared_ptr<Message> m) {
    Answer(m, Status::SUCCESS, RIL_E_SUCCESS,
           std::make_shared<ovril::interfaces::RilGetModemStackResult_t>(
               ovril::interfaces::RilGetModemStackResult_t{{0x03, 0, 0, 0}}));
  });
  auto service = Service();
  ASSERT_TRUE(service->setRadioPower(11, true, false, false).isOk());
  ASSERT_TRUE(service->getBasebandVersion(12).isOk());
  ASSERT_TRUE(service->getImei(13).isOk());
  ASSERT_TRUE(service->getModemStackStatus(14).isOk());
  // Nothing in the RIL takes a shutdown: the framework answers it unhandled.
  ASSERT_TRUE(service->requestShutdown(15).isOk());
  auto lines = heard_.WaitFor(7);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{
                "setRadioPower serial=11 error=2", "getBasebandVersion serial=12 error=3",
                "getImei serial=13 error=40 0:", "getModemStackStatus serial=14 error=0 true",
                "requestShutdown serial=15 error=2"}));
  EXPECT_TRUE(log_.Contains("Received INVALID IMEI type in response"));
}

TEST_F(ModemModuleTest, RequestsWithoutAClientAreDispatchedAndTheirAnswersDropped) {
  Init();
  std::atomic<int> asked{0};
  Dispatcher::getInstance().setResponder("RIL_REQUEST_BASEBAND_VERSION",
                                         [&](std::shared_ptr<Message> m) {
                                           ++asked;
                                           Answer<void>(m, Status::SUCCESS, RIL_E_SUCCESS, nullptr);
                                         });
  ASSERT_TRUE(Service()->getBasebandVersion(3).isOk());
  ASSERT_TRUE(Service()->getHardwareConfig(4).isOk());
  ASSERT_TRUE(Dispatcher::getInstance().waitUntilIdle());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(heard_.Lines().empty());
  Unsol(std::make_shared<RilUnsolRilConnectedMessage>());
  EXPECT_TRUE(log_.Contains("ind null: true"));
}

TEST_F(ModemModuleTest, SetRadioCapabilityWithALongModemIdFailsBeforeTheRil) {
  Init();
  ASSERT_TRUE(Register().isOk());
  heard_.WaitFor(2);
  modem::RadioCapability rc;
  rc.phase = 1;
  rc.logicalModemUuid = std::string(64, 'm');
  ASSERT_TRUE(Service()->setRadioCapability(21, rc).isOk());
  EXPECT_EQ(heard_.Lines().back(), "setRadioCapability serial=21 error=39");
  EXPECT_TRUE(log_.Contains("AIDL to RIL conversion failed."));
}

TEST_F(ModemModuleTest, IndicationsHoldTheWakeLockUntilAcknowledged) {
  Init();
  ASSERT_TRUE(Register().isOk());
  heard_.WaitFor(2);
  ASSERT_TRUE(Service()->responseAcknowledgement().isOk());
  EXPECT_EQ(WakeLocks().find(kOvrilWakeLockName), std::string::npos);

  Unsol(std::make_shared<RilUnsolModemRestartMessage>("watchdog"));
  EXPECT_EQ(heard_.Lines().back(), "modemReset type=1 watchdog");
  EXPECT_NE(WakeLocks().find(kOvrilWakeLockName), std::string::npos);
  ASSERT_TRUE(Service()->responseAcknowledgement().isOk());
  EXPECT_EQ(WakeLocks().find(kOvrilWakeLockName), std::string::npos);

  // Records the RIL's module cannot convert send nothing.
  RIL_RadioCapability bad{};
  bad.phase = 5;
  Unsol(std::make_shared<RilUnsolRadioCapabilityMessage>(bad));
  Unsol(std::make_shared<RilUnsolImeiChangedMessage>(
      ovril::interfaces::RilGetImeiInfoResult_t{3, "490154203237518", "01"}));
  EXPECT_EQ(heard_.Lines().size(), 3u);
  EXPECT_TRUE(log_.Contains("RIL to AIDL conversion failed."));
  EXPECT_TRUE(log_.Contains("INVALID IMEI type"));
  EXPECT_EQ(WakeLocks().find(kOvrilWakeLockName), std::string::npos);

  RIL_RadioCapability good{};
  good.phase = 4;
  good.status = 1;
  std::snprintf(good.logicalModemUuid, sizeof(good.logicalModemUuid), "modem0");
  Unsol(std::make_shared<RilUnsolRadioCapabilityMessage>(good));
  Unsol(std::make_shared<RilUnsolImeiChangedMessage>(
      ovril::interfaces::RilGetImeiInfoResult_t{2, "490154203237518", "01"}));
  auto lines = heard_.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "radioCapabilityIndication type=1 modem0");
  EXPECT_EQ(lines[4], "onImeiMappingChanged type=1 490154203237518");
}

TEST_F(ModemModuleTest, UnansweredRadioStateQuerySendsUnavailableAfter20000Ms) {
  pw::chrono::stl::ScopedVirtualClock virtual_clock;
  Init();
  std::atomic<int> asked{0};
  Dispatcher::getInstance().setResponder(RequestRadioStateMessage::MESSAGE_NAME,
                                         [&](std::shared_ptr<Message>) { ++asked; });
  auto registered = std::async(std::launch::async, [&] { return Register().isOk(); });
  // The dispatcher's timer thread waits for the query's expiry; the query
  // reaches the responder on the dispatcher's own thread, which may run
  // after the timer is armed.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  for (int i = 0; i < 5000 && asked == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(asked, 1);
  hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond * 20 - 1);
  EXPECT_EQ(registered.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  hostsim::VirtualClock::Get().AdvanceBy(1);
  ASSERT_TRUE(registered.get());
  EXPECT_EQ(heard_.WaitFor(2),
            (std::vector<std::string>{"rilConnected type=1", "radioStateChanged type=1 1"}));
}

}  // namespace
