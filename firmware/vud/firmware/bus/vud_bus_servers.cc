/*
 * Serves I2C and SPI transfer requests by opening a bus client for the one request, running a
 * single transfer and answering with the received bytes. Each server's ProcessReq picks out its
 * own request type and leaves other types to the base class. The handlers check the message, open
 * the client through the bus manager, allocate a receive buffer, transfer and finish in
 * SendRxData. The client and the buffer are held by scoped owners, so an early return releases
 * them. A failing step returns its error without building a response here.
 */
#include "vud/vud_bus_servers.h"

#include <cstring>

#define PW_LOG_MODULE_NAME "VUD"
#include "flatbuffers/flatbuffers.h"
#include "pw_log/log.h"
#include "vud/vud_bus.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_i2c_util.h"
#include "vud/vud_msg.h"

namespace vud {
namespace {

// A receive buffer on the low-power heap, zero-filled so that an answer
// never carries bytes the bus did not write.
class RxBuffer {
 public:
  RxBuffer() = default;
  ~RxBuffer() { VudFree(data_); }
  // A copy would free the same block a second time in its destructor.
  RxBuffer(const RxBuffer&) = delete;
  RxBuffer& operator=(const RxBuffer&) = delete;

  // Call it once per buffer, since a second call would overwrite data_ without freeing the first
  // block. On failure data_ stays null.
  bool Allocate(uint32_t size) {
    data_ = static_cast<uint8_t*>(VudAlloc(kVudHeapLowPower, size));
    if (data_ == nullptr) return false;
    std::memset(data_, 0, size);
    return true;
  }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
};

// The bus name of a request: present, not empty and NUL-terminated inside
// its vector; null otherwise.
const char* BusName(const flatbuffers::Vector<uint8_t>* name) {
  // The size test must come before the last-byte test, because size() - 1 wraps around for an
  // empty vector. Only the last byte has to be NUL: an earlier NUL is accepted and simply ends the
  // name sooner.
  if (name == nullptr || name->size() == 0 || name->Get(name->size() - 1) != 0) return nullptr;
  return reinterpret_cast<const char*>(name->data());
}

// Shared by both servers, with `i2c` choosing the response table. For a write-only I2C transfer
// `size` is 0 and `rx` is null, and the answer carries an empty vector.
VudErr SendRxData(VudServer* server, VudServerReq* req, int32_t type, const uint8_t* rx,
                  uint32_t size, bool i2c) {
  VudFlatBufferBuilder fbb(kVudFbbInitialSize);
  auto data = fbb.CreateVector(rx, size);
  if (i2c) {
    fbb.Finish(CreateVudMsgI2cTransferResp(fbb, data));
  } else {
    fbb.Finish(CreateVudMsgSpiTransferResp(fbb, data));
  }
  VudServerResp resp;
  resp.SetRespType(type);
  // The response is given a pointer into fbb's buffer, so fbb has to stay in scope until SendResp
  // returns.
  resp.SetData(fbb.GetBufferPointer(), fbb.GetSize());
  return server->SendResp(req, &resp);
}

}  // namespace

VudI2cServer::VudI2cServer() : VudServer(&kVudI2cServerUuid) { set_name("I2C bus"); }

VudErr VudI2cServer::ProcessReq(VudServerReq* req) {
  if (req->GetReqType() == kVudReqI2cTransfer) return ProcessI2cTransferReq(req);
  return VudServer::ProcessReq(req);
}

VudErr VudI2cServer::ProcessI2cTransferReq(VudServerReq* req) {
  const VudMsgI2cTransferReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  if (msg->bus_name() == nullptr) {
    PW_LOG_ERROR("No VUD I2C transfer bus name.");
    return kErrInvalidMsg;
  }
  const char* bus_name = BusName(msg->bus_name());
  if (bus_name == nullptr) {
    PW_LOG_ERROR("Invalid VUD I2C bus name.");
    return kErrInvalidMsg;
  }
  // An absent tx vector counts as zero bytes, which makes a pure read valid.
  const uint32_t tx_size = msg->tx_data() != nullptr ? msg->tx_data()->size() : 0;
  const uint32_t rx_size = msg->rx_size();
  // The initiator cannot move these; refuse before allocating for them.
  if (tx_size >= kVudI2cServerMaxTransfer || rx_size >= kVudI2cServerMaxTransfer) {
    PW_LOG_ERROR("Invalid VUD I2C transfer size: tx %u, rx %u.", static_cast<unsigned>(tx_size),
                 static_cast<unsigned>(rx_size));
    return kErrInvalidArg;
  }

  VudI2cConfig config;
  config.bus_addr = msg->addr();
  if (std::strstr(bus_name, "i3c") != nullptr) {
    // An I3C bus: the open-drain phase at the I2C rate, push-pull as asked.
    config.bus_freq_hz = kVudI2cMaxFreqHz;
    config.i3c_freq_hz = msg->freq();
    config.i3c_push_pull_duty_cycle_pct = kVudI3cDefaultDutyCyclePct;
    config.i3c_mrl = kVudI3cDefaultMrl;
  } else {
    config.bus_freq_hz = msg->freq();
  }
  VudI2cClient* opened = nullptr;
  err = VudI2cMgr::OpenBus(bus_name, config, &opened);
  if (err != kErrNone) return err;
  // Taking ownership right after the open releases the client on every return below, including a
  // failed allocation or transfer.
  VudI2cClientPtr client(opened);

  RxBuffer rx;
  // With nothing to receive, no allocation is made and rx.data() stays null.
  if (rx_size != 0 && !rx.Allocate(rx_size)) {
    PW_LOG_ERROR("Failed to allocate receive data buffer.");
    return kErrNoMem;
  }
  // The request's copy stays alive for the whole request.
  uint8_t* tx = tx_size != 0 ? const_cast<uint8_t*>(msg->tx_data()->data()) : nullptr;
  if (msg->ccc_proto()) {
    // A CCC here moves data one way only, and the presence of tx bytes decides which. Empty tx
    // with rx_size 2 reads two bytes into rx; one tx byte makes it a write of that byte.
    const bool is_write = tx_size != 0;
    err = client->TransferCcc(static_cast<uint8_t>(msg->ccc_code()), is_write,
                              is_write ? tx : rx.data(), is_write ? tx_size : rx_size,
                              kVudBusServerTimeoutNs);
  } else {
    err = client->Transfer(tx, tx_size, rx.data(), rx_size, kVudBusServerTimeoutNs);
  }
  if (err != kErrNone) return err;
  return SendRxData(this, req, kVudReqI2cTransfer, rx.data(), rx_size, /*i2c=*/true);
}

VudSpiServer::VudSpiServer() : VudServer(&kVudSpiServerUuid) { set_name("SPI bus"); }

VudErr VudSpiServer::ProcessReq(VudServerReq* req) {
  if (req->GetReqType() == kVudReqSpiTransfer) return ProcessSpiTransferReq(req);
  return VudServer::ProcessReq(req);
}

VudErr VudSpiServer::ProcessSpiTransferReq(VudServerReq* req) {
  const VudMsgSpiTransferReq* msg = nullptr;
  VudErr err = req->GetMsgReq(&msg);
  if (err != kErrNone) return err;
  if (msg->bus_name() == nullptr) {
    PW_LOG_ERROR("No VUD SPI transfer bus name.");
    return kErrInvalidMsg;
  }
  const char* bus_name = BusName(msg->bus_name());
  if (bus_name == nullptr) {
    PW_LOG_ERROR("Invalid VUD SPI bus name.");
    return kErrInvalidMsg;
  }
  // Mode 257 cast straight to uint8_t would become 1, a valid mode. Mapped to 0 instead, it fails
  // in OpenBus with kErrInvalidValue.
  VudSpiConfig config;
  // A mode beyond the field's range is refused rather than cut to a valid one.
  config.spi_mode = msg->mode() > 0xFF ? 0 : static_cast<uint8_t>(msg->mode());
  config.bus_freq_hz = static_cast<int32_t>(msg->freq());
  config.spi_word_size = static_cast<int32_t>(msg->word_size());
  config.cs_gpio = -1;
  config.cs_clock_delay_us = 0;
  VudSpiClient* opened = nullptr;
  err = VudSpiMgr::OpenBus(bus_name, config, &opened);
  if (err != kErrNone) return err;
  VudSpiClientPtr client(opened);

  // This check follows the open, so a bad bus name or configuration is reported ahead of missing
  // data.
  if (msg->tx_data() == nullptr || msg->tx_data()->size() == 0) {
    PW_LOG_ERROR("Invalid VUD SPI transmit data buffer.");
    return kErrInvalidMsg;
  }
  // SPI clocks a byte in for each byte out, so the one size serves both buffers. Sending {0x8F,
  // 0x00} answers two bytes, the first received while the register address goes out.
  const uint32_t size = msg->tx_data()->size();
  RxBuffer rx;
  if (!rx.Allocate(size)) {
    PW_LOG_ERROR("Failed to allocate receive data buffer.");
    return kErrNoMem;
  }
  err = client->Transfer(msg->tx_data()->data(), rx.data(), size, kVudBusServerTimeoutNs);
  if (err != kErrNone) return err;
  return SendRxData(this, req, kVudReqSpiTransfer, rx.data(), size, /*i2c=*/false);
}

}  // namespace vud
