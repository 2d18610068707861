// Feeds arbitrary datagrams from the application processor's side to an
// MCU data link: each input byte run is one datagram (a length byte, then
// the bytes). The session is opened first, so the data paths are reached;
// reads are posted and the worker's requests run between datagrams.
// Seeds: data_link_fuzz_seeds (mcu).
#include <array>
#include <cstddef>
#include <cstdint>

#include "link_doubles.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kRpcPacketBytes;

using namespace vek::shared::data_link;

namespace {

class NullTransport : public vek::mf_services::ap::PellakTransport {
 public:
  pw::Status SendMessage(uint8_t, const uint8_t*, uint32_t size) override {
    // A trap turns a broken rule into a crash the fuzzer reports: whatever the input, the link may
    // send neither an empty datagram nor one above the limit.
    if (size == 0 || size > kMaxDatagramSize) __builtin_trap();
    return pw::OkStatus();
  }
  pw::Status AddMessageListener(vek::mf_services::ap::MessageService,
                                MessageListener* listener) override {
    listener_ = listener;
    return pw::OkStatus();
  }
  void RemoveMessageListener(vek::mf_services::ap::MessageService, MessageListener*) override {
    listener_ = nullptr;
  }
  void Deliver(const uint8_t* data, size_t size) {
    if (listener_ != nullptr) {
      // The channel must match the one the link is built with below. A refused datagram is an
      // expected outcome here, so its status is dropped.
      listener_->DoOnMessage(22, data, static_cast<uint32_t>(size)).IgnoreError();
    }
  }

 private:
  MessageListener* listener_ = nullptr;
};

class Reader : public DataLink::Client {
 public:
  void HandleConnectionStatus(bool) override {}
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override {
    // Cleared on failure too, so an aborted read doesn't block later ones.
    pending = false;
    if (result.ok() && result->size() > kRpcPacketBytes) __builtin_trap();
  }
  bool pending = false;
  void HandleWriteResult(pw::Status) override {}
};

// Fixed, so that the INIT_ACK built below names the session the link opened; an acknowledgement
// for another id would be ignored.
uint16_t SessionId() { return 0x1234; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<McuPellakDataLinkWorker::Client*, 2> slots{};
  testing::ManualWorker worker(slots);
  NullTransport transport;
  Reader reader;
  std::array<std::byte, kRpcPacketBytes> buffer;
  {
    McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes, 2> link(
        worker, transport, testing::Service(8), 22, SessionId);
    link.Open(reader);
    const auto ack = EncodeInitAck(0x1234);
    transport.Deliver(reinterpret_cast<const uint8_t*>(ack.data()), ack.size());
    const auto init = EncodeInit({0x0777, 5, kRpcPacketBytes});
    transport.Deliver(reinterpret_cast<const uint8_t*>(init.data()), init.size());
    size_t pos = 0;
    bool read_next = true;
    while (pos < size) {
      const size_t length = data[pos++];
      // Clamps a run cut short by the end of input: with length 5 and 3 bytes left, n is 3. A
      // length of 0 delivers an empty datagram.
      const size_t n = length < size - pos ? length : size - pos;
      if (read_next && !reader.pending && link.link_state() == PellakDataLink::LinkState::kOpen) {
        reader.pending = link.Read(buffer).ok();
      }
      // The length's low bit decides whether a read may be posted before the next datagram: after
      // 3 it may, after 4 it may not, so input can reach both the direct and the queued receive
      // paths.
      read_next = (length & 1) != 0;
      transport.Deliver(data + pos, n);
      pos += n;
      worker.RunAll();
    }
    // Close finishes on the worker, so its requests must run before the link leaves this scope.
    link.Close();
    worker.RunAll();
  }
  return 0;
}
