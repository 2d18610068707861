// Seeds of korrima_llc_frame_fuzz (llc_frame/) and korrima_status_fuzz
// (status/), built with the frame and status-record writers:
//   korrima_llc_fuzz_seeds firmware/platform/korrima/test/corpus
// Frames given whole (mode 0) are sealed with the sequence numbers an LLC
// after its INIT exchange expects, taken from the fuzz targets' own LLC.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_llc.h"
#include "fuzz_testing/seed_writer.h"

namespace {

using vek::fuzz::Seed;

constexpr uint8_t kSealed = 1;       // mode: seal with the expected sequence numbers
constexpr uint8_t kShiftTx = 2;      // mode bit: the peer's transmit sequence one ahead
constexpr uint8_t kShiftAck = 4;     // mode bit: the acknowledgement three ahead
constexpr uint8_t kTxData = 8;       // mode bit: channel 18 has data to send
constexpr uint8_t kRxSpace = 0x40;   // mode bit: channel 18 has receive space again
constexpr uint8_t kRemove = 0x20;    // mode bit: channel 18 asks to be removed
constexpr uint8_t kFailed = 0x80;    // mode bit: the previous transaction failed
constexpr size_t kSealedBytes = 68;  // header and the first 64 payload bytes

krm_llc_Status OpenRecord(std::initializer_list<uint8_t> open,
                          std::initializer_list<uint8_t> full = {}) {
  krm_llc_Status status{};
  for (uint8_t c : open) krm_llc_Status_SetOpen(status, c, true);
  for (uint8_t c : full) krm_llc_Status_SetRxFull(status, c, true);
  return status;
}

krm_llc_Frame StatusFrame(const krm_llc_Status& status) {
  krm_llc_Frame frame;
  krm_llc_Frame_Start(frame, krm_llc_FrameType_Status | krm_llc_kHeaderAck, 0, krm_llc_kStatusSize);
  std::memcpy(frame.payload, status.bits, sizeof(status.bits));
  return frame;
}

// A DATA frame of framed messages (a length byte, then the bytes).
krm_llc_Frame DataFrame(uint8_t channel, const std::vector<std::vector<uint8_t>>& messages) {
  std::vector<uint8_t> stream;
  for (const auto& m : messages) {
    stream.push_back(static_cast<uint8_t>(m.size()));
    stream.insert(stream.end(), m.begin(), m.end());
  }
  krm_llc_Frame frame;
  krm_llc_Frame_Start(frame, krm_llc_FrameType_Data | krm_llc_kHeaderAck, channel,
                      static_cast<uint32_t>(stream.size()));
  std::memcpy(frame.payload, stream.data(), stream.size());
  return frame;
}

krm_llc_Frame EmptyFrame() {
  krm_llc_Frame frame;
  krm_llc_Frame_Start(frame, krm_llc_FrameType_Empty | krm_llc_kHeaderAck, 0, 1);
  return frame;
}

// The frame fuzz target's input, built alongside an LLC that takes the same
// frames, so that whole frames carry the sequence numbers it expects.
class FrameSeed {
 public:
  FrameSeed& Sealed(const krm_llc_Frame& frame, uint8_t shifts = 0) {
    const uint8_t mode = kSealed | shifts;
    Endpoint(mode);
    seed_.push_back(mode);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
    seed_.insert(seed_.end(), bytes, bytes + kSealedBytes);
    krm_llc_Frame copy{};
    std::memcpy(&copy, &frame, kSealedBytes);
    Seal(copy, mode);
    llc_.Exchange(copy);
    return *this;
  }
  FrameSeed& Whole(krm_llc_Frame frame) {
    Seal(frame, kSealed);
    seed_.push_back(0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
    seed_.insert(seed_.end(), bytes, bytes + sizeof(frame));
    llc_.Exchange(frame);
    return *this;
  }
  const Seed& seed() const { return seed_; }

 private:
  // What the fuzz target does before the exchange, for channel 18.
  void Endpoint(uint8_t mode) {
    if (mode & kTxData) llc_.TxDataAvailable(18);
    if (mode & kRxSpace) llc_.RxSpaceAvailable(18);
    if (mode & kRemove) llc_.RequestRemove(18);
    if (mode & kFailed) llc_.TransactionFailed();
  }
  void Seal(krm_llc_Frame& frame, uint8_t mode) {
    const uint8_t tx = static_cast<uint8_t>(llc_.tx_sequence() + ((mode >> 1) & 1));
    const uint8_t ack = static_cast<uint8_t>(llc_.ack_sequence() + ((mode >> 2) & 1) * 3);
    krm_llc_Frame_Seal(frame, tx, ack, &krm::fuzz::Check);
  }

  krm::fuzz::FuzzLlc llc_;
  Seed seed_;
};

Seed StatusSeed(std::initializer_list<krm_llc_Status> records) {
  Seed seed;
  for (const krm_llc_Status& r : records) seed.insert(seed.end(), r.bits, r.bits + sizeof(r.bits));
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  const krm_llc_Status all_open = OpenRecord({0, 18, 35});

  writer.Add("llc_frame/status_then_data", FrameSeed()
                                               .Sealed(StatusFrame(all_open))
                                               .Sealed(DataFrame(18, {{1, 2, 3}, {4}}))
                                               .Sealed(DataFrame(0, {{9, 9}}))
                                               .Sealed(EmptyFrame())
                                               .seed());
  writer.Add(
      "llc_frame/whole_frames",
      FrameSeed()
          .Whole(StatusFrame(all_open))
          .Whole(DataFrame(35, {std::vector<uint8_t>(255, 0x42), std::vector<uint8_t>(200, 7)}))
          .Whole(EmptyFrame())
          .seed());
  writer.Add("llc_frame/retransmission_and_stale_ack",
             FrameSeed()
                 .Sealed(StatusFrame(all_open))
                 .Sealed(DataFrame(18, {{5, 6}}), kShiftTx)
                 .Sealed(DataFrame(18, {{5, 6}}))
                 .Sealed(EmptyFrame(), kShiftAck)
                 .seed());
  writer.Add("llc_frame/close_and_reopen", FrameSeed()
                                               .Sealed(StatusFrame(all_open))
                                               .Sealed(StatusFrame(OpenRecord({0}, {18})))
                                               .Sealed(DataFrame(18, {{1}}))
                                               .Sealed(StatusFrame(all_open))
                                               .seed());
  writer.Add("llc_frame/endpoint_sends", FrameSeed()
                                             .Sealed(StatusFrame(all_open))
                                             .Sealed(EmptyFrame(), kTxData)
                                             .Sealed(EmptyFrame())
                                             .Sealed(DataFrame(18, {{1}}), kTxData | kFailed)
                                             .Sealed(EmptyFrame())
                                             .seed());
  writer.Add("llc_frame/receive_full_then_space", FrameSeed()
                                                      .Sealed(StatusFrame(all_open))
                                                      .Sealed(DataFrame(18, {{1}, {2}}))
                                                      .Sealed(DataFrame(18, {{3}}), kRxSpace)
                                                      .Sealed(EmptyFrame(), kRemove)
                                                      .Sealed(StatusFrame(OpenRecord({0, 35})))
                                                      .seed());
  writer.Add("llc_frame/data_on_closed_channel",
             FrameSeed().Sealed(DataFrame(18, {{1, 2}})).Sealed(DataFrame(7, {{3}})).seed());

  writer.Add("status/open_all", StatusSeed({all_open}));
  writer.Add("status/open_then_close", StatusSeed({all_open, OpenRecord({})}));
  writer.Add("status/receive_full",
             StatusSeed({all_open, OpenRecord({0, 18, 35}, {0, 18}), all_open}));
  writer.Add("status/unregistered_channels",
             StatusSeed({OpenRecord({1, 2, 17, 19, 200, 255}, {255}), OpenRecord({18})}));
  return writer.Finish();
}
