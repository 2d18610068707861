// Frames from the peer into the LLC. Each input record is a mode byte and
// up to 1032 bytes: mode 0 takes the bytes as the whole frame as it came off
// the wire; otherwise they fill the frame's header and payload and the frame
// is sealed with the sequence numbers the LLC expects (mode bit 1 shifts the
// transmit sequence, bit 2 the acknowledgement), so that it reaches the
// checks behind the integrity check. Before the exchange, mode bit 3 makes
// an endpoint report data to send, bit 6 receive space, bit 5 ask to remove
// its channel (bit 4 picks one of two channels), and bit 7 fails the
// previous transaction.
// Seeds: korrima_llc_fuzz_seeds (test/corpus/llc_frame).

#include <algorithm>
#include <cstdint>

#include "fuzz_llc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  krm::fuzz::FuzzLlc llc;
  size_t at = 0;
  while (at < size) {
    const uint8_t mode = data[at++];
    const size_t take = std::min<size_t>(size - at, mode == 0 ? krm_llc_kFrameSize : 68);
    krm_llc_Frame frame{};
    std::memcpy(&frame, data + at, take);
    at += take;
    const uint8_t endpoint = krm::fuzz::FuzzLlc::kChannels[1 + ((mode >> 4) & 1)];
    if (mode & 0x08) llc.TxDataAvailable(endpoint);
    if (mode & 0x40) llc.RxSpaceAvailable(endpoint);
    if (mode & 0x20) llc.RequestRemove(endpoint);
    if (mode & 0x80) llc.TransactionFailed();
    if (mode != 0) {
      const uint8_t tx = static_cast<uint8_t>(llc.tx_sequence() + ((mode >> 1) & 1));
      const uint8_t ack = static_cast<uint8_t>(llc.ack_sequence() + ((mode >> 2) & 1) * 3);
      krm_llc_Frame_Seal(frame, tx, ack, &krm::fuzz::Check);
    }
    llc.Exchange(frame);
  }
  return 0;
}
