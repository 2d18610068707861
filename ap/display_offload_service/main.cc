// display_offload_service: serves IDisplayOffload over the MCU's
// "DisplayControl" and "Renderer" data links. It does not wait for the MCU:
// its transports keep the links open and the sessions form once the MCU
// answers.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/log.h>

#include <memory>
#include <string>

#include "display_offload_service/display_offload.h"
#include "display_offload_service/display_offload_diagnostics.h"
#include "mcu_supervisord/data_link/vek_data_link.h"

namespace {

namespace dl = vek::shared::data_link;
namespace offload = vendor::norvale_hathwick::displayoffload3;

constexpr char kTag[] = "display_offload";

}  // namespace

int main() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "Display Offload HAL v3 booting");
  if (!ABinderProcess_setThreadPoolMaxThreadCount(1)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to set binder thread count");
    return 1;
  }
  ABinderProcess_startThreadPool();

  // The links outlive the transports, which outlive the service object.
  std::unique_ptr<dl::DataLink> display_control_link =
      dl::CreateVekDataLink(dl::VekDataLink::kDisplayControl);
  std::unique_ptr<dl::DataLink> render_link = dl::CreateVekDataLink(dl::VekDataLink::kRenderer);
  auto service = ndk::SharedRefBase::make<offload::DisplayOffload>(
      std::make_unique<offload::DisplayOffloadOverDataLink>(*display_control_link, nullptr,
                                                            nullptr),
      std::make_unique<offload::DisplayOffloadOverDataLink>(*render_link, nullptr, nullptr));

  if (!service->Initialize(offload::kDisplaySelectPath)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "Could not initialize DisplayOffload HAL v3. Exiting...");
    return 1;
  }
  const std::string instance =
      std::string(offload::aidl_do::IDisplayOffload::descriptor) + "/default";
  ndk::SpAIBinder binder = service->asBinder();
  if (binder.get() == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Could not get service as a binder.");
    return 1;
  }
  // The diagnostics interface as the extension of this Binder, except on a
  // "user" build; it lives as long as the Binder holds it.
  offload::RegisterDiagnostics(service, binder);
  const binder_exception_t status = AServiceManager_addService(binder.get(), instance.c_str());
  if (status != EX_NONE) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to add DisplayOffload service, status: %d",
                        static_cast<int>(status));
    return 1;
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "Display Offload HAL v3 started");
  ABinderProcess_joinThreadPool();
  __android_log_print(ANDROID_LOG_INFO, kTag, "Display Offload HAL v3 stopped.");
  return 0;
}
