// A nanoapp loaded from the host (the signed lifecycle test nanoapp, opened
// by the real loader on a running event loop) may not write the sensor
// framework's registry.

#include <span>

#include "chre/core/event_loop_manager.h"
#include "chre/extensions/chrex.h"
#include "chre/host_link/host_link_runtime.h"
#include "chre/loader/loader_init.h"
#include "chre/loader/nanoapp_load_requests.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "chre_test/runtime.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "pw_log/host_sink.h"
#include "vek/msgframework/service_registry.h"

namespace chre_loader_test {
namespace {

namespace fbs = chre::fbs;

// The refusal log checked at the end prints this id as 16 lower-case hex digits, so the two must
// change together.
constexpr uint64_t kAppId = 0x0123456789ABCDEFull;

// A host link that accepts every write, discards it and drops the receive function, so nothing
// arrives through it. The test hands its load request straight to the decoder instead.
class QuietTransport : public chre::HostTransport {
 public:
  pw::Status Start(ReceiveFunction&&) override { return pw::OkStatus(); }
  pw::Status Write(uint32_t, std::span<const uint8_t>, bool) override { return pw::OkStatus(); }
};

TEST(LoadedNanoappTest, ARegistryWriteFromALoadedNanoappIsRefused) {
  pw::log_host::ScopedCapture logs;
  const Bytes elf = ReadFixture("lifecycle_nanoapp.so");
  const Bytes image = ReadFixture("lifecycle_nanoapp.so.signed");
  MapLifecycleNanoapp(elf);
  vek::chre::loader::Init();
  QuietTransport transport;
  chre::startHostLinkOn(transport);
  chre_test::Runtime runtime;
  runtime.Start();

  // Starts true, so the later expectation passes only if the call really returned false; ran shows
  // separately that the hook was entered.
  bool written = true;
  bool ran = false;
  // The hook refers to this test's locals, which is why it is cleared before they go out of scope.
  StartHook() = [&] {
    ran = true;
    written = chrexSetVudRegistryProp("/ops", "force_operation_id", "554");
  };
  flatbuffers::FlatBufferBuilder b;
  // The whole image travels as fragment 0, so the total size given after the fragment id equals
  // the size of the vector.
  auto request = fbs::CreateLoadNanoappRequest(
      b, /*transaction=*/7, kAppId, /*appVersion=*/3, /*targetApiVersion=*/0x010C0000,
      b.CreateVector(image.data(), image.size()), /*fragmentId=*/0,
      static_cast<uint32_t>(image.size()), 0, /*flags=*/1, false);
  chre::HostProtocolChre::finalize(b, fbs::ChreMessage::LoadNanoappRequest, request.Union(), 5);
  ASSERT_TRUE(chre::HostProtocolChre::decodeMessageFromHost(b.GetBufferPointer(), b.GetSize()));
  // The load is handled on the running event loop, so the hook's results are read only after it
  // has settled.
  chre_test::Runtime::Settle();

  ASSERT_TRUE(ran);
  EXPECT_FALSE(written);
  EXPECT_TRUE(
      logs.Contains("chrexSetVudRegistryProp: refused for loaded nanoapp 0x0123456789abcdef"));
  StartHook() = nullptr;
  chre::getNanoappLoadManager().markFailure();
}

}  // namespace
}  // namespace chre_loader_test

// No firmware service is reached here.
namespace vek::tasks {

// Stands in for the registry lookup in this test binary. A lookup of any id ends the run with the
// id in the message, and since the crash does not return, no service has to be supplied.
msgframework::Service& ServiceRegistry::GetServiceOrDie(GloballyAvailableServiceId id) {
  PW_CRASH("Crash: Invalid ServiceId: %hhu", static_cast<uint8_t>(id));
}

}  // namespace vek::tasks
