#pragma once

// The simulated VBL's side of the link to the application processor, as a
// process serves it: the simulated MCU's pads and IOS on the link's wire
// (the socket the host image serves), the firmware's Korrima link on them,
// and the firmware's MCU data links on the "Bootloader" channel (30) and the
// two RPC channels (22, 23). Every packet that arrives on them goes to the
// VBL's services and their answer goes back on the same link.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mcu_boot/vbl_services.h"

namespace mcu_boot {

class VblLink {
 public:
  // `serving` tells whether the VBL runs now (packets that come otherwise
  // go unanswered, as on an MCU held in reset or in another stage).
  VblLink(VblServices& services, std::function<bool()> serving);
  ~VblLink();
  VblLink(const VblLink&) = delete;
  VblLink& operator=(const VblLink&) = delete;

  // Starts the simulated MCU's clock at wall speed, the link and the wire at
  // `bus_path`; false when the wire cannot be served.
  bool Start(const std::string& bus_path);
  // Closes the RPC links for good (the main image starts: its own links
  // take the next sessions). Any thread.
  void EndRpcLinks();
  // True once every answer given so far has crossed the wire (or `limit_ms`
  // passed).
  bool WaitUntilSent(int limit_ms);
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool stopped_ = false;
};

}  // namespace mcu_boot
