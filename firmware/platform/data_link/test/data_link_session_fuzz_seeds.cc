// Seeds of data_link_session_fuzz: sessions as the harness's steps (see the
// target's header), their datagrams built with the data-link encoders.
//   data_link_session_fuzz_seeds <corpus-dir>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "fuzz_testing/seed_writer.h"
#include "vek/shared/data_link/datagram.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kRpcPacketBytes;

namespace {

using namespace vek::shared::data_link;

// Builds a seed as a chain of calls, each appending an opcode byte and its operands in the order
// LLVMFuzzerTestOneInput reads them. Opcodes and operand counts must match that switch: the input
// is one flat stream, so a missing or extra byte changes the meaning of the steps after it.
class Steps {
 public:
  Steps& Take(bool regrant = true) { return Op(0, {static_cast<uint8_t>(regrant ? 1 : 0)}); }
  Steps& Init(uint16_t new_session = 0) { return Op(1, {Lo(new_session), Hi(new_session)}); }
  // Bit 0 set makes the harness look up the link's current session id itself, so no id follows;
  // Ack clears the bit and supplies two bytes.
  Steps& AckMcu() { return Op(2, {1}); }
  Steps& Ack(uint16_t session) { return Op(2, {0, Lo(session), Hi(session)}); }
  Steps& Sync(uint8_t tokens) { return Op(3, {tokens}); }
  Steps& Packet(uint16_t size, uint8_t first = 0) {
    // The harness turns this back with 1 + value % 1024, so 600 is stored as 599 and sizes from 1
    // to 1024 survive the trip.
    const uint16_t encoded = static_cast<uint16_t>(size - 1);
    return Op(4, {Lo(encoded), Hi(encoded), first});
  }
  template <typename Datagram>
  Steps& Raw(const Datagram& datagram) {
    // The length travels in one byte, so a datagram over 255 bytes would leave its tail to be read
    // as steps.
    seed_.push_back(5);
    seed_.push_back(static_cast<uint8_t>(std::size(datagram)));
    vek::fuzz::Append(seed_, datagram);
    return *this;
  }
  Steps& Read() { return Op(6, {}); }
  Steps& Write(uint16_t size) {
    // Undone by 1 + value % limit, where limit is the connection's largest transmit packet, so a
    // bigger size comes out reduced.
    const uint16_t encoded = static_cast<uint16_t>(size - 1);
    return Op(7, {Lo(encoded), Hi(encoded)});
  }
  Steps& Close() { return Op(8, {}); }
  Steps& Open() { return Op(9, {}); }
  Steps& Work() { return Op(10, {}); }
  Steps& RefuseSends() { return Op(11, {}); }
  Steps& ReceiveSize(uint16_t size) { return Op(12, {Lo(size), Hi(size)}); }
  Steps& LoseNext() { return Op(13, {}); }
  template <typename Datagram>
  Steps& RawToPeer(const Datagram& datagram) {
    seed_.push_back(14);
    seed_.push_back(static_cast<uint8_t>(std::size(datagram)));
    vek::fuzz::Append(seed_, datagram);
    return *this;
  }
  // The handshake from the MCU's INIT: the peer answers and sends its own.
  Steps& Handshake() { return Take().Init().Take(); }
  const vek::fuzz::Seed& seed() const { return seed_; }

 private:
  static uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v); }
  static uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
  Steps& Op(uint8_t op, std::initializer_list<uint8_t> operands) {
    seed_.push_back(op);
    seed_.insert(seed_.end(), operands);
    return *this;
  }
  vek::fuzz::Seed seed_;
};

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("handshake", Steps().Handshake().seed());
  writer.Add("init_first", Steps().Init().Take().AckMcu().Take().seed());
  // Work closes each exchange because requests left with the worker run only there or at a close.
  // The 600-byte packet exceeds what two datagrams of 255 bytes can carry (252 + 254), so it also
  // exercises reassembly.
  writer.Add("packets_both_ways", Steps()
                                      .Handshake()
                                      .Read()
                                      .Packet(20)
                                      .Work()
                                      .Read()
                                      .Packet(600)
                                      .Work()
                                      .Write(300)
                                      .Work()
                                      .Take()
                                      .Work()
                                      .Write(kRpcPacketBytes)
                                      .Work()
                                      .Take()
                                      .Work()
                                      .seed());
  // Both packets arrive with no read posted. After a 3-byte header, 252 bytes just fill a 255-byte
  // datagram, while 253 spill into a continuation.
  writer.Add("queued_then_read",
             Steps().Handshake().Packet(252).Packet(253).Read().Work().Read().Work().Take().seed());
  // Take(false) withholds the automatic regrant, so the MCU has the 4 tokens of the peer's INIT,
  // then 1 and 4 more from the Sync steps.
  writer.Add("tokens_run_out", Steps()
                                   .Handshake()
                                   .Write(kRpcPacketBytes)
                                   .Work()
                                   .Take(false)
                                   .Sync(1)
                                   .Work()
                                   .Take(false)
                                   .Sync(4)
                                   .Work()
                                   .Take()
                                   .seed());
  // 0x0778 differs from the peer's starting 0x0777, so this INIT begins a new session. The harness
  // opens only a closed link, hence Work before Open: a close still waiting on the worker must run
  // first.
  writer.Add("peer_restart", Steps()
                                 .Handshake()
                                 .Packet(10)
                                 .Init(0x0778)
                                 .Take()
                                 .Work()
                                 .Open()
                                 .Take()
                                 .Init()
                                 .Take()
                                 .Read()
                                 .Packet(40)
                                 .Work()
                                 .seed());
  // No Work separates Write(100) from Close, so anything that write scheduled is still queued when
  // the link closes. The Close step runs the worker itself, which lets Open follow directly.
  writer.Add(
      "close_and_reopen",
      Steps().Handshake().Write(100).Close().Open().Handshake().Write(5).Work().Take().seed());
  writer.Add("lost_init_ack", Steps().Take().Init().LoseNext().Take().Work().Init().Take().seed());
  writer.Add("write_only_peer", Steps().ReceiveSize(0).Handshake().Read().Packet(30).Work().seed());
  writer.Add("refused_sends",
             Steps().RefuseSends().Take().Init().Take().RefuseSends().Init().Take().seed());
  // Raw skips the peer's own bookkeeping: the link is told of session 0x0999, while the peer's
  // record of its session stays as it was.
  writer.Add("raw_control", Steps()
                                .Take()
                                .Raw(EncodeInit({0x0999, 3, 200}))
                                .Take()
                                .Raw(EncodeInitAck(0x4321))
                                .Raw(EncodeSync(2))
                                .Work()
                                .seed());
  // SessionId counts up from 0x1234, so 0x1111 does not name the link's session. The one-byte
  // datagram has a type and no operand.
  writer.Add("stale_ack_and_short_sync", Steps()
                                             .Take()
                                             .Ack(0x1111)
                                             .Init()
                                             .Take()
                                             .Raw(std::array<uint8_t, 1>{0xF5})
                                             .Work()
                                             .Open()
                                             .Handshake()
                                             .seed());
  std::array<uint8_t, 8> first{};
  // The header takes the first 3 bytes and announces a 300-byte packet; the other 5 stay zero and
  // serve as payload.
  EncodeDataPacketHeader(300, pw::ByteSpan(reinterpret_cast<std::byte*>(first.data()), 3));
  // TakeRaw handles these, so a datagram the peer refuses is dropped instead of trapping. The
  // first two supply only 7 of the 300 bytes.
  writer.Add("peer_reassembles", Steps()
                                     .Handshake()
                                     .RawToPeer(first)
                                     .RawToPeer(std::array<uint8_t, 3>{0xF4, 1, 2})
                                     .RawToPeer(EncodeSync(3))
                                     .RawToPeer(EncodeInit({0x2222, 2, 100}))
                                     .Take()
                                     .seed());
  return writer.Finish();
}
