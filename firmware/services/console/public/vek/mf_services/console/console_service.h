#pragma once

// Feeds what the application processor writes on the "console" channel to
// the debug shell's command reader. It answers nothing itself: the shell
// answers on the debug UART. Runs in the link's receive callback, which it
// never holds: the part of a message that the shell's input queue has no
// room for is kept here and the channel held back, so that the link's
// receive queue fills and the peer stops sending; once the shell task has
// taken input, the kept bytes follow and the channel is read again. Nothing
// the channel delivered is lost (but what was kept of a stream whose channel
// closed meanwhile, as the link drops what it has not delivered at a close),
// and the other channels go on meanwhile.

#include <array>
#include <cstdint>

#include "pw_sync/mutex.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/msgframework/service.h"
#include "xrb/rpc/rpc.h"

namespace vek::mf_services::console {

class ConsoleService final : public ap::PellakTransport::MessageListener,
                             public msgframework::Service,
                             private xrb::rpc::AsynchronousHandler::RoomListener {
 public:
  static constexpr ServiceId kServiceId = kConsoleService;
  static constexpr size_t kMaxMessageBytes = 255;

  explicit ConsoleService(ap::PellakTransport* transport = nullptr)
      : Service(kServiceId, "Console"), transport_(transport) {}

  void set_transport(ap::PellakTransport* transport) { transport_ = transport; }

  // Listens on the console message service.
  void Setup() override;
  void Dispatch(const msgframework::Message*) override {}
  void Teardown() override {}

  // UNAVAILABLE when part of the message waits here for the shell.
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) override;

 private:
  // Shell task: hands on what is kept and, once all of it is taken, lets the
  // channel deliver again.
  void OnRoom() override;

  ap::PellakTransport* transport_;
  pw::sync::Mutex mutex_;
  // The rest of the message the shell had no room for.
  std::array<uint8_t, kMaxMessageBytes> kept_{};
  uint32_t kept_begin_ = 0;
  uint32_t kept_end_ = 0;
  uint8_t kept_channel_ = 0;
};

}  // namespace vek::mf_services::console
