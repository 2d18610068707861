#pragma once

// Feeds what the application processor writes on the "console" channel to
// the debug shell's command reader. It answers nothing itself: the shell
// answers on the debug UART. Runs in the link's receive callback.

#include <cstdint>

#include "vek/korrima/pellak_transport.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::console {

class ConsoleService final : public ap::PellakTransport::MessageListener,
                             public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kConsoleService;

  explicit ConsoleService(ap::PellakTransport* transport = nullptr)
      : Service(kServiceId, "Console"), transport_(transport) {}

  void set_transport(ap::PellakTransport* transport) { transport_ = transport; }

  // Listens on the console message service.
  void Setup() override;
  void Dispatch(const msgframework::Message*) override {}
  void Teardown() override {}

  pw::Status DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) override;

 private:
  ap::PellakTransport* transport_;
};

}  // namespace vek::mf_services::console
