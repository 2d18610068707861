// The byte streams of four channels as the peer sends them, cut into
// datagrams at will: each step is a channel selector byte, a length byte
// and that many bytes of stream. Zero length bytes make the adapter close a
// channel; the peer completes the close and opens the channel again. A
// selector with bit 7 set makes the adapter send the bytes (1-255) as one
// message on that channel instead, and the peer takes what it writes.
// Seeds: mf_ap_channel_stream_fuzz_seeds (test/corpus).

#include <algorithm>
#include <cstdint>
#include <memory>

#include "fake_llc.h"
#include "pw_log/host_sink.h"
#include "vek/mf_services/ap/pellak_adapter.h"

namespace {

using vek::mf_services::ap::MessageService;
using vek::mf_services::ap::PellakAdapter;
using vek::mf_services::ap::PellakTransport;

class CountingListener : public PellakTransport::MessageListener {
 public:
  pw::Status DoOnMessage(uint8_t, const uint8_t* bytes, uint32_t size) override {
    for (uint32_t i = 0; i < size; ++i) sum += bytes[i];
    return pw::OkStatus();
  }
  uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pw::log_host::ScopedCapture quiet;
  constexpr uint8_t kChannels[] = {0, 22, 23, 27};  // echo, two listened, one without listener
  pw::metric::Group group("pellak");
  vek::mf_services::ap::test::FakeLlc llc;
  auto adapter = std::make_unique<PellakAdapter>(
      llc.interface(), nullptr, pw::span<vek::mf_services::ap::KorrimaChannelStats>(), group);
  CountingListener listener;
  (void)adapter->AddMessageListener(MessageService::kRpc0, &listener);
  (void)adapter->AddMessageListener(MessageService::kRpc1, &listener);
  adapter->Init();
  for (uint8_t c : kChannels) llc.Open(c);

  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t channel = kChannels[data[at] % sizeof(kChannels)];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    at += 2;
    if ((data[at - 2] & 0x80) != 0) {
      (void)adapter->SendMessage(channel, data + at, static_cast<uint32_t>(length));
      at += length;
      (void)llc.TakeWrites(channel);
    } else if (length > 0) {
      llc.Deliver(channel, vek::mf_services::ap::test::Bytes(data + at, data + at + length));
      at += length;
    }
    if (llc.CompleteRemoval(channel)) llc.Open(channel);
    (void)llc.TakeWrites(0);  // let the echoes complete
  }
  return 0;
}
