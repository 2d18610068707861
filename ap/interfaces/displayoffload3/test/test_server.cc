// A display-offload service in its own process for the cross-process tests:
// registered under "<descriptor>/default", with a diagnostics binder as its
// extension. Ends when its standard input closes (or after two minutes).

#include <aidl/vendor/norvale/diagnostic_display_offload/BnDisplayOffloadDiagnostics.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "test_display_offload.h"

namespace {

namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;

// Gives fixed answers, so that a client in another process can compare them with known values. The
// arguments are ignored.
class Diagnostics : public diag::BnDisplayOffloadDiagnostics {
 public:
  ndk::ScopedAStatus isSurfaceShown(bool* result) override {
    *result = true;
    return ndk::ScopedAStatus::ok();
  }
  // Every id gets a null session with an ok status, which lets a client see a null result that is
  // not an error.
  ndk::ScopedAStatus getRenderSessionById(
      int32_t, std::shared_ptr<diag::IDiagnosticRenderSession>* result) override {
    *result = nullptr;
    return ndk::ScopedAStatus::ok();
  }
  // The ids are not in ascending order, so a client can tell whether their order is kept.
  ndk::ScopedAStatus getSelectedSessionIds(std::vector<int32_t>* result) override {
    *result = {3, 1};
    return ndk::ScopedAStatus::ok();
  }
  // The one method here that fails: it returns an exception code with a message and leaves the
  // output untouched.
  ndk::ScopedAStatus getConcreteRenderSessionById(
      int32_t, std::optional<diag::ConcreteRenderSession>*) override {
    return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                            "Unknown renderer type 2");
  }
  ndk::ScopedAStatus injectAmbientTransitionEvent(
      diag::IDisplayOffloadDiagnostics::AmbientTransitionEventType) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus injectOnFailure(int32_t, int32_t, const std::string&) override {
    return ndk::ScopedAStatus::ok();
  }
};

}  // namespace

// The alarm set first ends the process by signal if it is still running after 120 seconds, even
// when nobody closes its input.
int main() {
  ::alarm(120);
  auto service = ndk::SharedRefBase::make<displayoffload3_test::TestDisplayOffload>();
  auto diagnostics = ndk::SharedRefBase::make<Diagnostics>();
  ndk::SpAIBinder binder = service->asBinder();
  // The extension is attached before the service is registered, so no client can fetch the binder
  // without it.
  AIBinder_setExtension(binder.get(), diagnostics->asBinder().get());
  std::string name =
      std::string(displayoffload3_test::d3::IDisplayOffload::descriptor) + "/default";
  if (AServiceManager_addService(binder.get(), name.c_str()) != EX_NONE) return 1;
  // Bytes that arrive are thrown away; only end of input or a read error ends the loop. _Exit then
  // stops the process without running static destructors while binder calls may still be in
  // progress.
  std::thread([] {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();
  // The main thread stays here to serve calls, which is why waiting for the input to close needs
  // its own thread.
  ABinderProcess_joinThreadPool();
}
