#include "vek/device/palvine/wear_comms_services.h"

#include "chre/host_link/host_link_interceptor.h"
#include "vek/device/palvine/socket_services.h"
#include "vek/mf_services/socket_manager/socket_manager_interface.h"
#include "vek/mf_services/wear_comms_offload/budget.h"
#include "wear_comms_offload_test/wear_comms_offload_test_app.h"

namespace vek::device::palvine::system {

namespace wc = mf_services::wear_comms_offload;

// The budget's pools and frame data (about 13 KB) live in PSRAM on the
// device: the shared SRAM has no room for them.
#if defined(VEK_MCU)
#define WEAR_COMMS_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define WEAR_COMMS_PSRAM_BSS
#endif

wc::Service& GetWearCommsOffloadService() {
  WEAR_COMMS_PSRAM_BSS static wc::Budget budget;
  static wc::TxMessageBuilder tx_builder(budget.tx_messages, budget.frames);
  static wc::MessageDecoder decoder(budget.rx_messages, budget.frames);
  static wc::ControlMessageBuilder control_builder(budget.control_messages);
  static wc::RemoteEndpointRegistry remote_endpoints(budget.remote_endpoints);
  static wc::TxMessageQueueRegistry tx_queues(budget.tx_queues);
  static wc::Service service(
      wc::Service::Parts{tx_builder, decoder, control_builder, remote_endpoints, tx_queues,
                         GetSocketManagerService(), ::chre::GetOptionalInterceptor()});
  static const bool routed =
      (mf_services::socket_manager::SetWearCommsSocketClient(&service), true);
  (void)routed;
  return service;
}

}  // namespace vek::device::palvine::system

namespace chre {

// The test nanoapp of the built-in list, over the service above.
UniquePtr<Nanoapp> initializeStaticNanoappWearCommsOffloadTestApp() {
  static wcomms_offload::test::WearCommsOffloadTestNanoapp app([]() -> auto& {
    return static_cast<vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface&>(
        vek::device::palvine::system::GetWearCommsOffloadService());
  });
  return vek::chre::Load(app);
}

}  // namespace chre
