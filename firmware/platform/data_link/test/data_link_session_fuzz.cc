// Drives whole data-link sessions between an MCU link and an application-
// processor end written on the shared protocol core (its handshake
// decisions, token grants and packet reassembly), both ends stepped by the
// input. Each step is one byte naming what happens next, then its operands:
//
//   0 peer takes what the MCU sent      (u8: bit 0 regrants tokens)
//   1 peer sends its INIT               (u16 new session id, 0: the same)
//   2 peer sends an INIT_ACK            (u8: bit 0 acknowledges the MCU's
//                                        session, else u16 of the input)
//   3 peer sends a SYNC                 (u8 tokens)
//   4 peer sends a packet               (u16 size, u8 first datagram)
//   5 peer sends a raw datagram         (u8 length, bytes)
//   6 MCU user posts a read
//   7 MCU user writes a packet          (u16 size)
//   8 MCU user closes the link, 9 opens it
//   10 the link worker runs its requests
//   11 the transport refuses sends, or takes them again
//   12 peer's next INIT announces      (u16 receive size)
//   13 peer loses the MCU's next datagram
//   14 peer takes a raw datagram as if the MCU sent it (u8 length, bytes)
//
// The peer checks the MCU's side of the protocol: it traps on a datagram
// from the MCU that is empty, longer than 255 bytes, of a type the
// protocol lacks, or a control datagram that does not decode; the raw
// datagrams of step 14 it refuses as a link would.
// Seeds: data_link_session_fuzz_seeds.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "link_doubles.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/shared/data_link/links.h"
#include "vek/shared/data_link/testing/datagrams.h"

using vek::shared::data_link::kRpcPacketBytes;

namespace vek::shared::data_link {
namespace {

using testing::Bytes;
using testing::FakeTransport;
using testing::ManualWorker;
using LinkState = PellakDataLink::LinkState;

constexpr uint8_t kService = 8;
constexpr uint8_t kChannel = 22;
constexpr size_t kMaxPacket = kRpcPacketBytes;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  Bytes Take(size_t n) {
    n = std::min(n, size_ - std::min(pos_, size_));
    Bytes out(reinterpret_cast<const std::byte*>(data_ + pos_),
              reinterpret_cast<const std::byte*>(data_ + pos_ + n));
    pos_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The application processor's end, on the shared core's decisions.
class Peer {
 public:
  Peer(FakeTransport& transport) : transport_(transport) {}

  void Send(const Bytes& datagram) {
    transport_.Deliver(testing::Service(kService), kChannel, datagram);
  }
  void SendInit(uint16_t new_session) {
    if (new_session != 0 && new_session != session_) {
      session_ = new_session;
      state_ = LinkState::kOpenRequested;
      remote_.reset();
      assembler_.Reset();
    }
    if (state_ != LinkState::kOpen) state_ = LinkState::kOpenRequested;
    granted_ = kWindow;
    Send(testing::ToBytes(EncodeInit({session_, kWindow, receive_size_})));
  }
  void SendSync(uint8_t tokens) {
    granted_ = static_cast<uint8_t>(std::min(255, granted_ + tokens));
    Send(testing::ToBytes(EncodeSync(tokens)));
  }
  void SendPacket(uint16_t size, uint8_t first) {
    Bytes packet(size);
    for (size_t i = 0; i < packet.size(); ++i) packet[i] = std::byte(static_cast<uint8_t>(i));
    const std::vector<Bytes> datagrams = testing::DataDatagrams(packet);
    for (size_t i = first % (datagrams.size() + 1); i < datagrams.size() && tokens_ > 0; ++i) {
      --tokens_;
      Send(datagrams[i]);
    }
  }
  void set_receive_size(uint16_t size) { receive_size_ = size; }

  void Take(bool regrant, bool lose_next) {
    while (std::optional<Bytes> datagram = transport_.Take(kChannel)) {
      if (lose_next) {
        lose_next = false;
        continue;
      }
      Handle(*datagram, regrant, true);
    }
  }
  void TakeRaw(const Bytes& datagram) { Handle(datagram, true, false); }

 private:
  static constexpr uint8_t kWindow = 4;

  // `from_mcu`: sent by the link under test, which must keep the protocol.
  void Handle(const Bytes& datagram, bool regrant, bool from_mcu) {
    const auto refuse = [from_mcu] {
      if (from_mcu) __builtin_trap();
    };
    if (datagram.empty() || datagram.size() > kMaxDatagramSize) return refuse();
    const uint8_t type = static_cast<uint8_t>(datagram[0]);
    if (!IsValidDatagramType(type)) return refuse();
    switch (static_cast<DatagramType>(type)) {
      case DatagramType::kInit: {
        const std::optional<InitPacket> init = DecodeInit(datagram);
        if (!init.has_value()) return refuse();
        switch (PellakDataLink::DecideOnInit(state_, remote_, init->session_id)) {
          case PellakDataLink::InitAction::kAckOnly:
            Send(testing::ToBytes(EncodeInitAck(init->session_id)));
            break;
          case PellakDataLink::InitAction::kTakeAckAndResendInit:
            TakeRemote(*init);
            Send(testing::ToBytes(EncodeInitAck(init->session_id)));
            SendInit(0);
            break;
          case PellakDataLink::InitAction::kTakeAckAndConnect:
            TakeRemote(*init);
            Send(testing::ToBytes(EncodeInitAck(init->session_id)));
            state_ = LinkState::kOpen;
            break;
          case PellakDataLink::InitAction::kCloseForNewSession:
            remote_.reset();
            assembler_.Reset();
            SendInit(static_cast<uint16_t>(session_ + 1));
            break;
          case PellakDataLink::InitAction::kDropNotReady:
          case PellakDataLink::InitAction::kDropNotOpen:
            break;
        }
        break;
      }
      case DatagramType::kInitAck: {
        const std::optional<uint16_t> acked = DecodeInitAckSessionId(datagram);
        if (!acked.has_value()) return refuse();
        switch (PellakDataLink::DecideOnInitAck(state_, session_, remote_.has_value(), *acked)) {
          case PellakDataLink::InitAckAction::kAcked:
            state_ = LinkState::kOpenRequestAcked;
            break;
          case PellakDataLink::InitAckAction::kConnect:
            state_ = LinkState::kOpen;
            break;
          case PellakDataLink::InitAckAction::kIgnore:
          case PellakDataLink::InitAckAction::kDropWrongSession:
            break;
        }
        break;
      }
      case DatagramType::kSync: {
        const std::optional<uint8_t> tokens = DecodeSyncTokens(datagram);
        if (!tokens.has_value()) return refuse();
        tokens_ = static_cast<uint8_t>(std::min(255, tokens_ + *tokens));
        break;
      }
      case DatagramType::kDataFirst:
      case DatagramType::kDataContinuation: {
        // The MCU may still send what it had before a new INIT of ours
        // arrived, so a broken packet restarts reassembly rather than
        // trapping.
        if (granted_ > 0) --granted_;
        const PacketAssembler::Outcome outcome = assembler_.Consume(datagram, buffer_);
        if (outcome == PacketAssembler::Outcome::kComplete) {
          const std::optional<uint8_t> grant = PellakDataLink::TokensToGrant(kWindow, granted_, 1);
          if (regrant && grant.has_value()) SendSync(*grant);
        } else if (outcome != PacketAssembler::Outcome::kNeedMore) {
          assembler_.Reset();
        }
        break;
      }
    }
  }

  void TakeRemote(const InitPacket& init) {
    remote_ = init.session_id;
    tokens_ = init.max_receive_datagrams;
  }

  FakeTransport& transport_;
  LinkState state_ = LinkState::kOpenRequested;
  uint16_t session_ = 0x0777;
  std::optional<uint16_t> remote_;
  uint16_t receive_size_ = kMaxPacket;
  uint8_t tokens_ = 0;   // datagrams the MCU takes from this end
  uint8_t granted_ = 0;  // datagrams this end takes from the MCU
  PacketAssembler assembler_{0xFFFE};
  std::array<std::byte, 0xFFFE> buffer_{};
};

class User : public DataLink::Client {
 public:
  void HandleConnectionStatus(bool) override {}
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override {
    read_pending = false;
    if (result.ok() && result->size() > kMaxPacket) __builtin_trap();
  }
  void HandleWriteResult(pw::Status) override { write_pending = false; }
  bool read_pending = false;
  bool write_pending = false;
};

uint16_t SessionId() {
  static uint16_t next = 0x1234;
  return next++;
}

}  // namespace
}  // namespace vek::shared::data_link

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vek::shared::data_link;
  std::array<McuPellakDataLinkWorker::Client*, 2> slots{};
  ManualWorker worker(slots);
  FakeTransport transport;
  Peer peer(transport);
  User user;
  std::array<std::byte, kMaxPacket> buffer{};
  Input input(data, size);
  bool refusing = false;
  bool lose_next = false;
  {
    McuPellakDataLinkWithStorage<kMaxPacket, kMaxPacket, 2> link(
        worker, transport, testing::Service(kService), kChannel, SessionId);
    link.Open(user);
    while (!input.empty()) {
      switch (input.U8() % 15) {
        case 0:
          peer.Take((input.U8() & 1) != 0, std::exchange(lose_next, false));
          break;
        case 1:
          peer.SendInit(input.U16());
          break;
        case 2: {
          const uint8_t how = input.U8();
          const uint16_t id = (how & 1) != 0 ? link.session_id().value_or(0) : input.U16();
          peer.Send(testing::ToBytes(EncodeInitAck(id)));
          break;
        }
        case 3:
          peer.SendSync(input.U8());
          break;
        case 4: {
          const uint16_t packet_size = static_cast<uint16_t>(1 + input.U16() % 1024);
          peer.SendPacket(packet_size, input.U8());
          break;
        }
        case 5:
          peer.Send(input.Take(input.U8()));
          break;
        case 6:
          if (!user.read_pending) user.read_pending = link.Read(buffer).ok();
          break;
        case 7: {
          const uint16_t wanted = input.U16();
          const uint32_t limit = link.connection_max_transmit_packet_size_bytes().value_or(0);
          if (user.write_pending || link.link_state() != LinkState::kOpen || limit == 0) break;
          const size_t packet_size = 1 + wanted % limit;
          if (std::optional<pw::multibuf::MultiBuf> out = link.GetWriteBuffer(packet_size)) {
            user.write_pending = link.Write(std::move(*out)).ok();
          }
          break;
        }
        case 8:
          link.Close();
          worker.RunAll();
          user.read_pending = false;
          user.write_pending = false;
          break;
        case 9:
          if (link.link_state() == LinkState::kClosed) link.Open(user);
          break;
        case 10:
          worker.RunAll();
          break;
        case 11:
          refusing = !refusing;
          transport.set_refuse_sends(refusing);
          break;
        case 12:
          peer.set_receive_size(input.U16());
          break;
        case 13:
          lose_next = true;
          break;
        case 14:
          peer.TakeRaw(input.Take(input.U8()));
          break;
      }
    }
    link.Close();
    worker.RunAll();
  }
  return 0;
}
