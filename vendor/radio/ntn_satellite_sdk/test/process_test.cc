// The exported functions of the SDK in a client process, against the
// service stand-in in its own process: binding, a service that is declared
// but never comes up, the service's death and a new binding.

#include <android/binder_manager.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "hostsim/clock.h"
#include "ovms_ntn_satellite_sdk.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "sdk_test_support.h"
#include "test_util.h"

namespace {

using ovms_ntn::testing::Call;
using ovms_ntn::testing::Record;
using vek::binder_ndk::testing::ChildProcess;

// The same name is written to the declared instances file and looked up in ServiceUp(), so the two
// must stay equal.
constexpr char kInstance[] = "vendor.ovt.data.ntn.IOvmsSatelliteService/default";

// Waits (a bound against a hang) until the service is registered.
bool ServiceUp() {
  // Up to 2000 tries with 10 ms between them give the service about 20 s of real time before false
  // is returned.
  for (int i = 0; i < 2000; ++i) {
    if (AIBinder* binder = AServiceManager_checkService(kInstance)) {
      // The lookup hands over a strong reference, which has to be dropped here or each success
      // would leak one.
      AIBinder_decStrong(binder);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<Call> Of(Call::Kind kind, const std::vector<Call>& calls) {
  std::vector<Call> out;
  for (const Call& call : calls) {
    if (call.kind == kind) out.push_back(call);
  }
  return out;
}

// The stages build on each other and cannot be reordered: transaction ids run on through the whole
// test, with 1 taken while unbound, 2 after the first binding, and later ones following.
TEST(NtnSdkProcessTest, BindsWaitsBoundedlyAndHearsTheServiceDie) {
  const std::string& root = vek::binder_ndk::testing::TestRoot();
  ASSERT_FALSE(root.empty());
  ASSERT_TRUE(vek::pathroot::MakeParentDirs("/vendor/etc/vintf/declared_instances"));
  std::ofstream(vek::pathroot::Resolve("/vendor/etc/vintf/declared_instances"))
      << kInstance << "\n";
  auto& record = Record::Get();

  // Declared, not up: the worker waits 5 s of the clock, then reports no
  // service; meanwhile nothing is reported.
  {
    // Time passes only by AdvanceBy() in this block, so the 5 s wait costs no real time.
    pw::chrono::stl::ScopedVirtualClock virtual_clock;
    constexpr uint64_t kTenth = hostsim::kTicksPerSecond / 10;
    ovms_ntn_get_satellite_service_status(ovms_ntn::testing::OnServiceStatus);
    // The clock may move only once the worker is waiting on it; an earlier advance would be over
    // before its 5 s began.
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    // This brackets the timeout: 5 s less a tenth is 4.9 s, where the worker must still be waiting
    // and silent, and the last tenth brings it to exactly 5 s.
    hostsim::VirtualClock::Get().AdvanceBy(5 * hostsim::kTicksPerSecond - kTenth);
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    EXPECT_TRUE(record.Calls().empty());
    hostsim::VirtualClock::Get().AdvanceBy(kTenth);
    std::vector<Call> calls = record.WaitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, OVMS_NTN_SERVICE_STATUS_NONE);
  }
  // An id is handed out even without a service; the failure comes later through the callback, as
  // the second record.
  uint64_t unbound = ovms_ntn_register_satellite_client(nullptr, ovms_ntn::testing::OnTransaction);
  EXPECT_EQ(unbound, 1u);
  ASSERT_EQ(record.WaitFor(2).size(), 2u);
  EXPECT_EQ(record.Calls()[1].status, OVMS_NTN_STATUS_NONE);
  // Emptying the record lets the next stage count its calls from index 0 again.
  record.Clear();

  // Up: binding registers the SDK; a request goes out.
  auto service = std::make_unique<ChildProcess>(std::vector<std::string>{NTN_SERVICE});
  ASSERT_TRUE(ServiceUp());
  ovms_ntn_get_satellite_service_status(ovms_ntn::testing::OnServiceStatus);
  uint64_t registered =
      ovms_ntn_register_satellite_client(nullptr, ovms_ntn::testing::OnTransaction);
  EXPECT_EQ(registered, 2u);
  std::string first_request = vek::pathroot::Resolve("/data/vendor/ntn_service/request_1.bin");
  // The request file is written by another process, so it is polled for, again for about 20 s. If
  // it never appears, the read below yields no bytes and the comparison fails.
  for (int i = 0; i < 2000 && !std::ifstream(first_request); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream blob(first_request, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(blob)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string("\x0A\x02\x08\x02", 4));

  // Dies: status 6 once; requests report no service.
  ASSERT_EQ(kill(service->pid(), SIGKILL), 0);
  service->Stop();
  // Nothing was recorded since Clear() but this one call, so the successful binding and
  // registration made no callback of their own.
  std::vector<Call> calls = record.WaitFor(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Call::kServiceStatus);
  EXPECT_EQ(calls[0].status, OVMS_NTN_SERVICE_STATUS_SERVICE_DOWN);
  uint64_t after = ovms_ntn_resume_request(ovms_ntn::testing::OnTransaction);
  ovms_ntn_request_satellite_state(ovms_ntn::testing::OnState);
  calls = record.WaitFor(3);
  ASSERT_EQ(calls.size(), 3u);
  // The two requests are answered in the order they were made: calls[1] belongs to the resume
  // request, calls[2] to the state request.
  EXPECT_EQ(calls[1].tid, after);
  EXPECT_EQ(calls[1].status, OVMS_NTN_STATUS_NONE);
  EXPECT_EQ(calls[2].status, OVMS_NTN_STATUS_NONE);
  EXPECT_EQ(Of(Call::kServiceStatus, calls).size(), 1u);

  // A new service and a new status request bind again; ids go on.
  std::string again = vek::pathroot::Resolve("/data/vendor/ntn_service/request_1.bin");
  // This is the same path as first_request. Without the removal the poll below would find the file
  // of the killed service and prove nothing.
  std::remove(again.c_str());
  service = std::make_unique<ChildProcess>(std::vector<std::string>{NTN_SERVICE});
  ASSERT_TRUE(ServiceUp());
  ovms_ntn_get_satellite_service_status(ovms_ntn::testing::OnServiceStatus);
  // The id is after + 1 because the state request in between took none, and a null callback does
  // not stop an id from being given.
  EXPECT_EQ(ovms_ntn_register_satellite_client(nullptr, nullptr), after + 1);
  for (int i = 0; i < 2000 && !std::ifstream(again); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::ifstream(again).good());
  service->Stop();
}

TEST(NtnSdkProcessTest, TheLibraryExportsTheSeventeenFunctionsUnmangled) {
  void* library = dlopen(NTN_SDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name :
       {"ovms_ntn_get_satellite_service_status", "ovms_ntn_register_satellite_client",
        "ovms_ntn_request_is_satellite_supported", "ovms_ntn_set_up_satellite_messaging",
        "ovms_ntn_request_satellite_capabilities", "ovms_ntn_notify_satellite_pointing_info",
        "ovms_ntn_notify_satellite_signal_strength", "ovms_ntn_request_satellite_state",
        "ovms_ntn_request_satellite_signal_strength", "ovms_ntn_send_satellite_message",
        "ovms_ntn_set_satellite_receiver_position_fix", "ovms_ntn_deregister_satellite_client",
        "ovms_ntn_enable_cellular_scan_and_attach_in_satellite_enabled_mode",
        "ovms_ntn_update_satellite_system_selection_specifiers", "ovms_ntn_abort_satellite_message",
        "ovms_ntn_suspend_request", "ovms_ntn_resume_request"}) {
    // The lookup is by plain C name, so a function that lost its C linkage would be missing here
    // although it still compiles.
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
}

}  // namespace
