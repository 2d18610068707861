#include "zandrel_vibrator/ivibrator_manager_server.h"

#include <aidl/android/hardware/vibrator/BnVibratorCallback.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "vibrator_logger/vibrator_logger.h"
#include "zandrel_vibrator/dummy_chip_vibrator.h"
#include "zandrel_vibrator/ivibrator_server.h"

namespace zandrel_vibrator {
namespace {

using Core = ZandrelVibrator<DummyChipVibrator>;

class NeverCalled : public hal::BnVibratorCallback {
 public:
  ndk::ScopedAStatus onComplete() override {
    ADD_FAILURE() << "a refused call completed";
    return ndk::ScopedAStatus::ok();
  }
};

class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() {
    auto manager = std::make_shared<ZandrelVibratorManager<DummyChipVibrator>>();
    manager->vibrators = {core_};
    manager->vibrator_binders = {vibrator_};
    manager->records = vibrator_logger::VibratorLogger::init_logger().records();
    manager_ = hal::IVibratorManager::fromBinder(
        ndk::SharedRefBase::make<IVibratorManagerServer<DummyChipVibrator>>(manager)->asBinder());
  }
  // The text the manager's dump entry writes.
  std::string DumpText() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(AIBinder_dump(manager_->asBinder().get(), fds[1], nullptr, 0), STATUS_OK);
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, n);
    close(fds[0]);
    return text;
  }

  std::shared_ptr<Core> core_ = std::make_shared<Core>(ChipProperties{}, DummyChipVibrator{});
  std::shared_ptr<hal::IVibrator> vibrator_ = hal::IVibrator::fromBinder(
      ndk::SharedRefBase::make<IVibratorServer<DummyChipVibrator>>(core_)->asBinder());
  std::shared_ptr<hal::IVibratorManager> manager_;
  vek::android_log::ScopedCapture log_;
};

TEST_F(ManagerTest, ServesItsOneVibratorAndRefusesOtherIds) {
  std::vector<int32_t> ids;
  ASSERT_TRUE(manager_->getVibratorIds(&ids).isOk());
  EXPECT_EQ(ids, std::vector<int32_t>{0});
  std::shared_ptr<hal::IVibrator> got;
  ASSERT_TRUE(manager_->getVibrator(0, &got).isOk());
  EXPECT_EQ(got->asBinder().get(), vibrator_->asBinder().get());
  for (int32_t id : {1, -1}) {
    log_.Clear();
    EXPECT_EQ(manager_->getVibrator(id, &got).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
    const std::string expected = "Unexpected vibrator ID:" + std::to_string(id);
    EXPECT_EQ(log_.Texts("vibhal"), std::vector<std::string>{expected});
  }
  int32_t capabilities = -1, version = 0;
  std::string hash;
  EXPECT_TRUE(manager_->getCapabilities(&capabilities).isOk());
  EXPECT_EQ(capabilities, 0);
  EXPECT_TRUE(manager_->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(manager_->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 4);
  EXPECT_EQ(hash, "dec155403ea3aa5395b0226de399873712b16082");
}

TEST_F(ManagerTest, SyncedAndSessionCallsAreUnsupported) {
  auto callback = ndk::SharedRefBase::make<NeverCalled>();
  std::shared_ptr<hal::IVibrationSession> session;
  for (const ndk::ScopedAStatus& status :
       {manager_->prepareSynced({0}), manager_->triggerSynced(callback), manager_->cancelSynced(),
        manager_->startSession({0}, {}, callback, &session), manager_->clearSessions(),
        manager_->startHapticGeneratorSession({})}) {
    EXPECT_EQ(status.getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  }
  EXPECT_EQ(session, nullptr);
}

TEST_F(ManagerTest, DumpWritesTheVibratorsCallsAndAGoneReaderFails) {
  int32_t capabilities = 0;
  ASSERT_TRUE(vibrator_->getCapabilities(&capabilities).isOk());
  EXPECT_EQ(vibrator_->on(100, nullptr).getExceptionCode(), EX_SERVICE_SPECIFIC);
  std::string dump = DumpText();
  EXPECT_EQ(dump.rfind("--- VibHal Logs Dump ---\n", 0), 0u);
  EXPECT_NE(dump.find("<-- getCapabilities ("), std::string::npos);
  EXPECT_NE(dump.find("--> on(timeout_ms=100, callback=None)"), std::string::npos);
  EXPECT_NE(dump.find("[E] Vibrator operation failed: Vibrator on failed: Dummy vibrator does "
                      "not support live_amplitude_update"),
            std::string::npos);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_EQ(AIBinder_dump(manager_->asBinder().get(), fds[1], nullptr, 0), STATUS_UNKNOWN_ERROR);
  close(fds[1]);
  EXPECT_TRUE(log_.Contains("Dumper failed to write logs: Broken pipe"));
}

}  // namespace
}  // namespace zandrel_vibrator
