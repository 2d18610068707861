// STATUS records from the peer: each 64 bytes of input is one record, sent
// in a well-formed STATUS frame, so that every open and receive-full change
// of the three registered channels (and of the others) is taken.

#include <cstdint>

#include "fuzz_llc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  krm::fuzz::FuzzLlc llc;
  for (size_t at = 0; at < size; at += krm_llc_kStatusSize) {
    krm_llc_Frame frame;
    krm_llc_Frame_Start(frame, krm_llc_FrameType_Status | krm_llc_kHeaderAck, 0,
                        krm_llc_kStatusSize);
    std::memcpy(frame.payload, data + at, std::min<size_t>(krm_llc_kStatusSize, size - at));
    krm_llc_Frame_Seal(frame, llc.tx_sequence(), llc.ack_sequence(), &krm::fuzz::Check);
    llc.Exchange(frame);
  }
  return 0;
}
