#pragma once

// An LLC after its INIT exchange, with three channels whose endpoints take
// everything, for the fuzz targets. The peer's frames come from the input.

#include <zlib.h>

#include <cstring>

#include "krm/llc/llc.h"
#include "llc_config.h"

namespace krm::fuzz {

inline uint16_t Check(const void* data, uint32_t size) {
  return krm_llc_FoldCrc32(
      static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(size))));
}

class FuzzLlc {
 public:
  static constexpr uint8_t kChannels[] = {0, 18, 35};

  FuzzLlc() {
    krm::test::ConfigureLlc(config_, buffers_, &Check);
    krm_llc_Llc_Init(&llc_, &config_, {&kPm, this}, {&kProxy, this}, {&kMac, this});
    for (uint8_t c : kChannels) krm_llc_Llc_AddChannel(&llc_, {&kEndpoint, this}, c, c);
    krm_llc_Frame init;
    krm_llc_Frame_Start(init, krm_llc_FrameType_Init | krm_llc_kHeaderFromMcu | krm_llc_kHeaderAck,
                        0, 1);
    init.payload[0] = krm_llc_kProtocolVersion;
    krm_llc_Frame_Seal(init, 0, 0, &Check);
    Exchange(init);
  }

  // One transaction with `in` as the peer's frame.
  void Exchange(const krm_llc_Frame& in) {
    uint8_t* tx;
    uint8_t* rx;
    krm_llc_Llc_PrepareBuffers(&llc_, &tx, &rx);
    std::memcpy(rx, &in, sizeof(in));
    krm_llc_Llc_ProcessRxData(&llc_, rx);
    // Endpoints ask for their callbacks; closed channels open again.
    krm_llc_Llc_ExecuteCallbacks(&llc_);
    for (uint8_t c : kChannels) {
      if (llc_.local_channels[c].functions == nullptr) {
        krm_llc_Llc_AddChannel(&llc_, {&kEndpoint, this}, c, c);
      }
    }
  }

  // The peer's next sequence numbers, so frames get past the checks.
  uint8_t tx_sequence() const { return llc_.expected_rx_sequence; }
  uint8_t ack_sequence() const {
    return llc_.tx_index < 0 ? 0
                             : static_cast<uint8_t>(
                                   krm_llc_Frame_TxSequence(buffers_.tx_frames[llc_.tx_index]) + 1);
  }

  void SetTxData(bool more) { tx_more_ = more; }

  // The endpoint's own calls into the LLC, and the MAC's report of a failed
  // transaction.
  void TxDataAvailable(uint8_t channel) { krm_llc_Llc_TxDataAvailable(&llc_, channel); }
  void RxSpaceAvailable(uint8_t channel) { krm_llc_Llc_RxSpaceAvailable(&llc_, channel); }
  void RequestRemove(uint8_t channel) { krm_llc_Llc_RequestRemoveChannel(&llc_, channel); }
  void TransactionFailed() { krm_llc_Llc_HandleTransactionFailure(&llc_); }

 private:
  static const krm_mac_PmFunctions kPm;
  static const krm_llc_ProxyFunctions kProxy;
  static const krm_mac_ResponderFunctions kMac;
  static const krm_llc_ChannelFunctions kEndpoint;

  krm::test::LlcBuffers buffers_;
  krm_llc_Config config_;
  krm_llc_Llc llc_;
  bool tx_more_ = false;
};

inline const krm_mac_PmFunctions FuzzLlc::kPm = {[](void*) { return true; },
                                                 [](void*, krm_mac_IdleCallback, void*) {}};
inline const krm_llc_ProxyFunctions FuzzLlc::kProxy = {[](void*) {}};
inline const krm_mac_ResponderFunctions FuzzLlc::kMac = {[](void*) {}};
inline const krm_llc_ChannelFunctions FuzzLlc::kEndpoint = {
    [](void*, uint8_t* buffer, uint32_t* size, uint8_t* more) {
      buffer[0] = 0x5A;
      *size = 1;
      *more = 0;
      return true;
    },
    [](void*, const uint8_t*, uint32_t size) {
      return static_cast<uint8_t>(size % 3);  // accepted, full, or close
    },
    [](void*, bool) {},
    [](void*) {},
    [](void*) { return static_cast<uint8_t>(1); },
};

}  // namespace krm::fuzz
