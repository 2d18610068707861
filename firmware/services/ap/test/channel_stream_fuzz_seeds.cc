// Seeds of mf_ap_channel_stream_fuzz: channel streams as a channel adapter
// writes them (the peer's adapter framing messages on a link-layer double),
// cut into steps of the target's input (channel selector, length, bytes).
//   mf_ap_channel_stream_fuzz_seeds firmware/services/ap/test/corpus
#include <memory>
#include <string>
#include <vector>

#include "fake_llc.h"
#include "fuzz_testing/seed_writer.h"
#include "pw_log/host_sink.h"
#include "vek/mf_services/ap/pellak_adapter.h"

namespace {

using vek::fuzz::Seed;
using vek::mf_services::ap::test::Bytes;

// The fuzz target's channels, in the order of its selector byte.
constexpr uint8_t kChannels[] = {0, 22, 23, 27};

// The stream a channel adapter writes for `messages` on `channel`.
Bytes Stream(uint8_t channel, const std::vector<Bytes>& messages) {
  pw::metric::Group group("seeds");
  vek::mf_services::ap::test::FakeLlc llc;
  vek::mf_services::ap::PellakAdapter adapter(
      llc.interface(), nullptr, pw::span<vek::mf_services::ap::KorrimaChannelStats>(), group);
  adapter.Init();
  llc.Open(channel);
  for (const Bytes& m : messages) {
    (void)adapter.SendMessage(channel, m.data(), static_cast<uint32_t>(m.size()));
  }
  Bytes stream;
  for (const Bytes& datagram : llc.TakeWrites(channel)) {
    stream.insert(stream.end(), datagram.begin(), datagram.end());
  }
  return stream;
}

// Input steps: `stream` of the selected channel in datagrams of at most
// `cut` bytes.
class StreamSeed {
 public:
  StreamSeed& Add(size_t selector, const Bytes& stream, size_t cut = 255) {
    for (size_t at = 0; at < stream.size(); at += cut) {
      const size_t n = std::min(cut, stream.size() - at);
      seed_.push_back(static_cast<uint8_t>(selector));
      seed_.push_back(static_cast<uint8_t>(n));
      seed_.insert(seed_.end(), stream.begin() + static_cast<long>(at),
                   stream.begin() + static_cast<long>(at + n));
    }
    return *this;
  }
  // The adapter sends `message` on the selected channel.
  StreamSeed& Send(size_t selector, const Bytes& message) {
    seed_.push_back(static_cast<uint8_t>(kSend | selector));
    seed_.push_back(static_cast<uint8_t>(message.size()));
    seed_.insert(seed_.end(), message.begin(), message.end());
    return *this;
  }
  const Seed& seed() const { return seed_; }

 private:
  static constexpr uint8_t kSend = 0x80;
  Seed seed_;
};

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  pw::log_host::ScopedCapture quiet;
  const Bytes small = {1, 2, 3};
  const Bytes full(255, 0xA5);

  writer.Add("echo", StreamSeed().Add(0, Stream(kChannels[0], {small, {7}})).seed());
  writer.Add("rpc_messages", StreamSeed()
                                 .Add(1, Stream(kChannels[1], {small, full}))
                                 .Add(2, Stream(kChannels[2], {Bytes(40, 1)}))
                                 .seed());
  writer.Add("split_messages", StreamSeed()
                                   .Add(1, Stream(kChannels[1], {full, small, Bytes(100, 2)}), 7)
                                   .Add(2, Stream(kChannels[2], {small, small}), 1)
                                   .seed());
  writer.Add("sends_and_echo", StreamSeed()
                                   .Send(1, small)
                                   .Add(0, Stream(kChannels[0], {small}))
                                   .Send(2, full)
                                   .Send(3, {9})
                                   .seed());
  writer.Add("no_listener", StreamSeed().Add(3, Stream(kChannels[3], {small, full})).seed());
  // A zero length byte in the stream: the adapter closes the channel and the
  // next messages arrive on the reopened one.
  Bytes broken = Stream(kChannels[1], {small});
  broken.push_back(0);
  writer.Add("protocol_error_then_reopen",
             StreamSeed().Add(1, broken).Add(1, Stream(kChannels[1], {small})).seed());
  return writer.Finish();
}
