// The device's power-event socket: the kernel's uevent socket through
// libueventlistener, whose receive refuses messages the kernel did not send
// (tolvek_power_events.h).
#include "copro_fw_update/tolvek_power_events.h"
#include "uevent/uevent_raw.h"

tolvek_power_event_result tolvek_power_event_open() {
  uevent_raw::ErrnoResult<int> socket =
      uevent_raw::uevent_open_socket(kTolvekUeventBufferSize, /*pass_credentials=*/true);
  if (!socket.ok()) return {socket.error(), 0};
  return {0, static_cast<size_t>(socket.value())};
}

tolvek_power_event_result tolvek_power_event_recv(int socket, std::span<uint8_t> buffer) {
  uevent_raw::ErrnoResult<size_t> received =
      uevent_raw::uevent_kernel_multicast_recv(socket, buffer);
  if (!received.ok()) return {received.error(), 0};
  return {0, received.value()};
}
