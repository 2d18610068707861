#pragma once

namespace chre {

// Lets the host's socket-open requests reach the offload's socket manager
// (through the host link's socket-offload starter) and sends the host a
// socket-close message for each socket closed here. Call after btInit.
void StartBtSocketService();

}  // namespace chre
