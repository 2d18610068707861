/*
 * Carries requests from a socket bus to VblServices and the answers back, over three data links
 * that share one transport and one worker thread. An arriving message is queued by the simulated
 * MCU link, handed by LinkTransport's thread to its service's listener, and reaches a ServiceEnd
 * as a complete packet, whose answer leaves through SendMessage. State owns all these parts, and
 * its member order is also their construction order. Start comes first; before the main image
 * takes over, EndRpcLinks shuts the RPC links and WaitUntilSent lets the queued messages drain.
 */
#include "vbl_link.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "hostsim/clock.h"
#include "mcu_link.h"
#include "pellak/socket_bus.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/data_link/mcu_pellak_data_link_worker.h"
#include "vek/korrima/pellak_transport.h"

namespace mcu_boot {
namespace {

using vek::mf_services::ap::MessageService;
using vek::mf_services::ap::PellakTransport;
using vek::shared::data_link::DataLink;
using vek::shared::data_link::McuPellakDataLinkWithStorage;
using vek::shared::data_link::McuPellakDataLinkWorker;

using vek::mf_services::ap::ChannelOf;

constexpr uint8_t kBootloaderChannel = ChannelOf(MessageService::kBootloader);
// Deliver names these entries by index while pending_sends loops over them, so a further channel
// has to be added in Deliver too.
constexpr uint8_t kRpcChannels[] = {ChannelOf(MessageService::kRpc0),
                                    ChannelOf(MessageService::kRpc1)};
// The largest packet either way: a 960-byte chunk with its request fields
// and the RPC packet around them.
constexpr size_t kPacketBytes = 1024;
using Link = McuPellakDataLinkWithStorage<kPacketBytes, kPacketBytes, 2>;

// Folds the clock's low 48 bits into 16 by XOR: 0x000500020001 gives 0x0001 ^ 0x0002 ^ 0x0005 =
// 0x0006.
uint16_t NewSessionId() {
  const uint64_t now =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return static_cast<uint16_t>(now ^ (now >> 16) ^ (now >> 32));
}

// The channels' messages as the link's users see them: sends queue on the
// channel's message client; a thread hands what arrived on a channel to the
// listener of its service.
class LinkTransport : public PellakTransport {
 public:
  explicit LinkTransport(krm::test::McuLink& link) : link_(link) {}
  ~LinkTransport() override { Stop(); }

  void Start() {
    thread_ = std::thread([this] { Deliver(); });
  }
  // stop_ changes under the mutex that Deliver holds while testing it, so the notification cannot
  // fall between that test and the wait. A second call finds nothing to join and returns.
  void Stop() {
    {
      std::lock_guard lock(link_.mutex());
      stop_ = true;
    }
    link_.changed().notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Takes 1 to 255 bytes, so a longer packet has to arrive here in pieces. OK means queued, not
  // sent; pending_sends tells when the queues have emptied.
  pw::Status SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    if (size == 0 || size > 255 || channel >= vek::mf_services::ap::kNumberChannels) {
      return pw::Status::InvalidArgument();
    }
    link_.client(channel).Send(krm::test::Message(bytes, bytes + size));
    return pw::OkStatus();
  }
  // One listener per service: try_emplace leaves the first in place and a second gets
  // AlreadyExists.
  pw::Status AddMessageListener(MessageService service, MessageListener* listener) override {
    std::lock_guard lock(listeners_mutex_);
    auto [it, added] = listeners_.try_emplace(static_cast<uint8_t>(service), listener);
    return added ? pw::OkStatus() : pw::Status::AlreadyExists();
  }
  void RemoveMessageListener(MessageService service, MessageListener* listener) override {
    std::lock_guard lock(listeners_mutex_);
    auto it = listeners_.find(static_cast<uint8_t>(service));
    // The pointer is compared so that a listener whose registration was refused cannot remove the
    // one that holds the service.
    if (it != listeners_.end() && it->second == listener) listeners_.erase(it);
  }

  // Messages queued on the served channels and not yet across the wire.
  size_t pending_sends() {
    // One lock spans all three counts, so the sum describes a single moment.
    std::lock_guard lock(link_.mutex());
    size_t n = link_.client(kBootloaderChannel).pending_sends();
    for (uint8_t channel : kRpcChannels) n += link_.client(channel).pending_sends();
    return n;
  }

 private:
  // Each pass empties the bootloader queue, then each RPC queue. stop_ is tested between passes
  // only, so a pass under way is finished before the thread ends.
  void Deliver() {
    std::unique_lock lock(link_.mutex());
    while (!stop_) {
      bool delivered = false;
      for (uint8_t channel : {kBootloaderChannel, kRpcChannels[0], kRpcChannels[1]}) {
        std::deque<krm::test::Message>& received = link_.client(channel).received();
        while (!received.empty()) {
          krm::test::Message message = std::move(received.front());
          received.pop_front();
          // The message has been moved out of the queue, so the link's mutex can be free while the
          // listener works, and senders and pending_sends are not held up by it.
          lock.unlock();
          MessageListener* listener = nullptr;
          {
            std::lock_guard listeners(listeners_mutex_);
            auto it = listeners_.find(
                static_cast<uint8_t>(vek::mf_services::ap::ServiceOfChannel(channel)));
            if (it != listeners_.end()) listener = it->second;
          }
          // Called with neither mutex held, so the listener may register or remove listeners from
          // its callback. The copied pointer must stay valid through the call, even if it is
          // removed meanwhile. Without a listener the message is dropped.
          if (listener != nullptr) {
            listener->DoOnMessage(channel, message.data(), static_cast<uint32_t>(message.size()))
                .IgnoreError();  // refused: lost, as on a full queue
          }
          lock.lock();
          delivered = true;
        }
      }
      // Waits only after a pass that found nothing, since messages may have arrived while the lock
      // was released. The 20 ms limit bounds the delay should a notification be missed.
      if (!delivered) link_.changed().wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  krm::test::McuLink& link_;
  std::thread thread_;
  bool stop_ = false;  // under the link's mutex
  std::mutex listeners_mutex_;
  std::map<uint8_t, MessageListener*> listeners_;
};

// The data links' deferred work on one thread.
class ThreadWorker : public McuPellakDataLinkWorker {
 public:
  // The thread starts in the body, once the mutex, queue and stop_ that Run uses at once are
  // constructed.
  ThreadWorker() : McuPellakDataLinkWorker(slots_) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ThreadWorker() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 protected:
  // Kinds 0, 1 and 2 are matched by number in Run. One queue serves all clients, so requests run
  // in the order they were posted, whichever link they belong to.
  void DoScheduleRead(uint8_t id) override { Post(0, id); }
  void DoScheduleWrite(uint8_t id) override { Post(1, id); }
  void DoScheduleClose(uint8_t id) override { Post(2, id); }

 private:
  // A request is a flag on its client: at most three per client wait here.
  void Post(int kind, uint8_t id) {
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(kind, id);
    }
    changed_.notify_all();
  }
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // Tested before the queue is touched: requests still waiting at the stop are not carried
      // out.
      if (stop_) return;
      const auto [kind, id] = queue_.front();
      queue_.pop_front();
      // Post takes this same mutex, so work that schedules more work would deadlock if it were
      // held here.
      lock.unlock();
      if (kind == 0) Read(id);
      if (kind == 1) Write(id);
      if (kind == 2) Close(id);
      lock.lock();
    }
  }

  // One slot for each of State's three links; a fourth link needs a larger array.
  std::array<Client*, 3> slots_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<int, uint8_t>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// One link's user: every packet is a request for the VBL's services, and
// their answer goes back on the link. When a session ends (the application
// processor's end closed its node and opened it again) the link opens again
// for the next one, from this user's own thread.
class ServiceEnd : public DataLink::Client {
 public:
  ServiceEnd(vek::shared::data_link::McuPellakDataLink& link, VblServices& services,
             const std::function<bool()>& serving)
      : link_(link), services_(services), serving_(serving) {}
  ~ServiceEnd() override { Stop(); }

  // A disconnect reported before the thread runs is not lost: reopen_ stays set and the first wait
  // sees it.
  void Start() {
    link_.Open(*this);
    thread_ = std::thread([this] { Reopen(); });
  }
  // Ends only the reopening thread and leaves the link as it is. If that thread is polling for a
  // close, the join waits until the polling is over.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Ends the service: the link closes and does not open again.
  void Finish() {
    {
      std::lock_guard lock(mutex_);
      // Set before Close, because the disconnect that follows wakes Reopen, which would otherwise
      // open the link again.
      finished_ = true;
    }
    // Outside the lock, since HandleConnectionStatus takes mutex_ when it reports the disconnect.
    link_.Close();
  }

  // Connecting posts the session's first read, and HandleReadResult posts each later one. A
  // disconnect only raises a flag, as opening again must wait for the close to complete.
  void HandleConnectionStatus(bool connected) override {
    if (connected) {
      link_.Read(buffer_).IgnoreError();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      reopen_ = true;
    }
    changed_.notify_all();
  }
  // Keeps one read outstanding: buffer_ is handed back to the link only after the request was
  // copied out and answered, so requests on a link are handled one at a time.
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override {
    if (!result.ok()) return;  // closed: the next session posts again
    const Bytes request(result->begin(), result->end());
    // While serving_ says no, the request is consumed unanswered and never reaches the services,
    // but reading goes on.
    const std::optional<Bytes> answer =
        serving_() ? services_.Handle(request) : std::optional<Bytes>();
    if (answer.has_value()) {
      // Without a write buffer the answer is dropped, which the other end sees as silence.
      std::optional<pw::multibuf::MultiBuf> out = link_.GetWriteBuffer(answer->size());
      if (out.has_value()) {
        pw::ByteSpan bytes = *out->ContiguousSpan();
        std::memcpy(bytes.data(), answer->data(), answer->size());
        link_.Write(std::move(*out)).IgnoreError();
      }
    }
    link_.Read(buffer_).IgnoreError();
  }
  void HandleWriteResult(pw::Status) override {}

 private:
  // Polls the link's state up to 1000 times, 1 ms apart, with mutex_ released so that Stop, Finish
  // and the callbacks can go on meanwhile.
  void Reopen() {
    using State = vek::shared::data_link::PellakDataLink::LinkState;
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stop_ || reopen_; });
      if (stop_) return;
      // The close completes on the link's worker: open once it has.
      lock.unlock();
      for (int i = 0; i < 1000 && link_.link_state() != State::kClosed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      lock.lock();
      // finished_ is read only now, under the lock, because Finish may have run during the
      // polling.
      if (!finished_ && link_.link_state() == State::kClosed) link_.Open(*this);
      // mutex_ has been held since before Open, so a disconnect another thread reports meanwhile
      // sets the flag after this line and is kept.
      reopen_ = false;
    }
  }

  vek::shared::data_link::McuPellakDataLink& link_;
  VblServices& services_;
  const std::function<bool()>& serving_;
  std::array<std::byte, kPacketBytes> buffer_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool reopen_ = false;
  bool finished_ = false;
  std::thread thread_;
};

MessageService Service(uint8_t channel) { return vek::mf_services::ap::ServiceOfChannel(channel); }

}  // namespace

// Members are declared in order of need: the transport refers to mcu, the links to worker and
// transport, and the ends to their link and to serving. Reordering them would pass references to
// objects not yet constructed.
struct VblLink::State {
  State(VblServices& services, std::function<bool()> serving_now)
      : serving(std::move(serving_now)),
        transport(mcu),
        bootloader(worker, transport, Service(kBootloaderChannel), kBootloaderChannel,
                   NewSessionId),
        rpc0(worker, transport, Service(kRpcChannels[0]), kRpcChannels[0], NewSessionId),
        rpc1(worker, transport, Service(kRpcChannels[1]), kRpcChannels[1], NewSessionId),
        bootloader_end(bootloader, services, serving),
        rpc0_end(rpc0, services, serving),
        rpc1_end(rpc1, services, serving) {}

  std::function<bool()> serving;
  krm::test::McuLink mcu;
  LinkTransport transport;
  ThreadWorker worker;
  Link bootloader;
  Link rpc0;
  Link rpc1;
  ServiceEnd bootloader_end;
  ServiceEnd rpc0_end;
  ServiceEnd rpc1_end;
  pellak::McuBusServer server;
};

VblLink::VblLink(VblServices& services, std::function<bool()> serving) {
  krm::test::ResetSimulatedMcu();
  state_ = std::make_unique<State>(services, std::move(serving));
}

VblLink::~VblLink() {
  // Joins the threads of the ends and the transport. The worker's thread runs on, and the State
  // released below stays valid for it.
  Stop();
  // As in the firmware, the data links are never destroyed (one still open
  // may not be): they end with the process.
  (void)state_.release();
}

// The clock runs before any thread that may wait on it, and the socket is served last, when the
// links have been opened. The result reports the server alone.
bool VblLink::Start(const std::string& bus_path) {
  hostsim::VirtualClock::Get().StartRealTime(1.0);
  state_->mcu.Start();
  state_->transport.Start();
  state_->bootloader_end.Start();
  state_->rpc0_end.Start();
  state_->rpc1_end.Start();
  return state_->server.Start(bus_path);
}

// The bootloader link stays open, as the answer to BootImage still has to leave on it.
void VblLink::EndRpcLinks() {
  state_->rpc0_end.Finish();
  state_->rpc1_end.Finish();
}

// Checks every 5 ms and counts sleeps, not elapsed time: a limit of 12 checks at 0, 5 and 10. A
// limit of 0 returns false without a check.
bool VblLink::WaitUntilSent(int limit_ms) {
  for (int waited = 0; waited < limit_ms; waited += 5) {
    if (state_->transport.pending_sends() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The server stops first so that the wire brings nothing new while the rest winds down; the clock,
// started first, stops last. stopped_ makes the destructor's call harmless after an explicit one.
void VblLink::Stop() {
  if (state_ == nullptr || stopped_) return;
  stopped_ = true;
  state_->server.Stop();
  state_->bootloader_end.Stop();
  state_->rpc0_end.Stop();
  state_->rpc1_end.Stop();
  state_->transport.Stop();
  state_->mcu.Stop();
  hostsim::VirtualClock::Get().StopRealTime();
}

}  // namespace mcu_boot
