// The program entry against doubles: the Binder calls in order, exit 1 when
// the service cannot start, and the registration action's one registration.

#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_sensor_clients_manager.h"
#include "health_service/health_hal_main.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

struct Calls {
  std::vector<std::string> log;
  BinderProcess Process() {
    return BinderProcess{
        [this](uint32_t n) {
          log.push_back("max threads " + std::to_string(n));
          return true;
        },
        [this] { log.push_back("start"); },
        [this] { log.push_back("join"); },
    };
  }
};

TEST(HealthHalMainTest, OneBinderThreadThenInitializeThenThePool) {
  Calls calls;
  std::function<void()> registration;
  int result = HealthHalServiceMain(
      [&](HealthServices&, std::function<void()> r) {
        calls.log.push_back("manager");
        registration = std::move(r);
        return std::make_unique<FakeSensorClientsManager>();
      },
      calls.Process());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(calls.log, (std::vector<std::string>{"max threads 1", "manager", "start", "join"}));
  // The service object lives on in the registration action only while main
  // holds it; an action called after main returned registers nothing.
  ASSERT_TRUE(registration);
  registration();
  EXPECT_EQ(AServiceManager_checkService(kHealthServicesInstance), nullptr);
}

TEST(HealthHalMainTest, NoManagerOrNoServiceEndsWithOne) {
  Calls calls;
  EXPECT_EQ(HealthHalServiceMain([](HealthServices&, std::function<void()>) { return nullptr; },
                                 calls.Process()),
            1);
  EXPECT_EQ(calls.log, std::vector<std::string>{"max threads 1"});
  calls.log.clear();
  EXPECT_EQ(HealthHalServiceMain([](HealthServices&, std::function<void()>) { return nullptr; },
                                 calls.Process(), [] { return nullptr; }),
            1);
  EXPECT_EQ(calls.log, std::vector<std::string>{"max threads 1"});
}

TEST(HealthHalMainTest, RegistrationDuringTheJoinHappensOnce) {
  Calls calls;
  std::function<void()> registration;
  BinderProcess process = calls.Process();
  process.join_thread_pool = [&] {
    // As the capability builder's timer would, twice.
    registration();
    registration();
    AIBinder* found = AServiceManager_checkService(kHealthServicesInstance);
    EXPECT_NE(found, nullptr);
    if (found != nullptr) AIBinder_decStrong(found);
  };
  EXPECT_EQ(HealthHalServiceMain(
                [&](HealthServices&, std::function<void()> r) {
                  registration = std::move(r);
                  return std::make_unique<FakeSensorClientsManager>();
                },
                process),
            0);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
