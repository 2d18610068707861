#pragma once

// The servers that let the application processor perform raw transfers on
// any bus: "I2C bus" answers request type 7, "SPI bus" type 6. Each request
// opens a client, runs one transfer with a 10 ms time-out, answers with the
// bytes read and releases the client; a failure is returned without an
// answer (the server manager answers with the error).

#include <cstdint>

#include "vud/vud_server.h"

namespace vud {

inline constexpr VudUuid kVudI2cServerUuid = {{0x4b108d4au, 0x721343e9u, 0x9d6f3ab6u, 0x2dac13a0u}};
inline constexpr VudUuid kVudSpiServerUuid = {{0x5b90e838u, 0x176e4880u, 0xbdbe2a87u, 0x31cc5fa9u}};

// Transfers the servers refuse before allocating: the I2C initiator moves
// fewer than 4096 bytes each way.
inline constexpr uint32_t kVudI2cServerMaxTransfer = 4096;
inline constexpr uint64_t kVudBusServerTimeoutNs = 10000000;

class VudI2cServer : public VudServer {
 public:
  VudI2cServer();
  VudErr ProcessReq(VudServerReq* req) override;

 private:
  VudErr ProcessI2cTransferReq(VudServerReq* req);
};

class VudSpiServer : public VudServer {
 public:
  VudSpiServer();
  VudErr ProcessReq(VudServerReq* req) override;

 private:
  VudErr ProcessSpiTransferReq(VudServerReq* req);
};

}  // namespace vud
