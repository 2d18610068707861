#include "vud/sensorlink.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "android-base/properties.h"
#include "vud_tool/channel_client.h"

namespace vud {
namespace {

std::mutex g_factory_mutex;
VudTransportFactory g_factory;

// The thread that tells the listeners of AddConnectionListener (never on a
// channel's reader thread, which a listener's Disconnect would join).
VudWorker& EventThread() {
  static VudWorker* worker = new VudWorker("sensorlink-events");  // lives with the process
  return *worker;
}

// The thread that runs the requests sent without waiting, in order.
VudWorker& RequestThread() {
  static VudWorker* worker = new VudWorker("sensorlink-requests");  // lives with the process
  return *worker;
}

// The handlers of the messages the MCU sends of its own accord, by type.
struct MsgHandlerEntry {
  VudMsgHandler handler = nullptr;
  void* context = nullptr;
};
std::mutex g_msg_handlers_mutex;
std::map<uint32_t, MsgHandlerEntry>& MsgHandlers() {
  static auto* handlers = new std::map<uint32_t, MsgHandlerEntry>();  // lives with the process
  return *handlers;
}

// A range of channels, "/dev/pellak_vud4-14": the first free one is taken.
struct ChannelRange {
  int first = 0;
  int last = 0;
};
bool ParseRange(const std::string& node, ChannelRange* range) {
  static constexpr char kPrefix[] = "/dev/pellak_vud";
  if (node.rfind(kPrefix, 0) != 0) return false;
  int first = 0;
  int last = 0;
  char tail = 0;
  if (std::sscanf(node.c_str() + sizeof(kPrefix) - 1, "%d-%d%c", &first, &last, &tail) != 2 ||
      first < 1 || last > 15 || first > last) {
    return false;
  }
  *range = {first, last};
  return true;
}

// How long a channel of a range is given to answer its first request: a
// busy node is closed by the driver at once, a free one answers.
constexpr std::chrono::milliseconds kProbeTimeout{2000};

class ChannelTransport;

// The connection of one process to one channel node (or to the first free
// node of a range). The link driver serves a node to one program at a time
// and closes a second connection at once, so every transport client of the
// process on that node shares this one; its requests run one at a time.
class SharedChannel : public std::enable_shared_from_this<SharedChannel> {
 public:
  explicit SharedChannel(std::string node) : node_(std::move(node)) {}

  // Opens the node unless a live connection is open; `*generation` names the
  // connection the caller now uses. `transport` is told when it is lost.
  VudErr Connect(const std::shared_ptr<ChannelTransport>& transport, uint64_t* generation);

  // Whether connection `generation` is gone: the MCU dropped it or
  // restarted, the driver closed it, or another connection replaced it.
  bool Lost(uint64_t generation) {
    std::lock_guard lock(mutex_);
    return generation != generation_ || channel_ == nullptr || restarted_ || Dead(*channel_);
  }

  // Runs `call` on connection `generation`; kErrUnavailable when it is gone.
  template <typename Call>
  VudErr Run(uint64_t generation, Call&& call) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || channel_ == nullptr || restarted_) return kErrUnavailable;
    return call(*channel_);
  }

  // The MCU restarted: its framework knows nothing of this connection any
  // more, although the driver keeps the node's connection open.
  void McuRestarted() {
    uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      if (channel_ == nullptr || restarted_) return;
      restarted_ = true;
      generation = generation_;
    }
    OnLost(generation);
  }

 private:
  static bool Dead(const vek::vud_tool::ChannelClient& channel) {
    return channel.disconnected() || channel.hung_up();
  }
  // Opens `node`, or for a range its first free node (mutex_ held).
  VudErr OpenLocked();
  // Connection `generation` was lost (the library's event thread, or the
  // thread that watches for MCU restarts).
  void OnLost(uint64_t generation);

  const std::string node_;
  std::mutex mutex_;
  std::unique_ptr<vek::vud_tool::ChannelClient> channel_;
  uint64_t generation_ = 0;
  bool restarted_ = false;  // the MCU restarted under connection generation_
  std::vector<std::weak_ptr<ChannelTransport>> watchers_;
};

// The process's shared connection on `node`, made when none is in use. The
// table is never destroyed: threads still make requests while the process
// exits, after static objects are gone.
std::mutex g_channels_mutex;
std::map<std::string, std::weak_ptr<SharedChannel>>& Channels() {
  static auto* channels = new std::map<std::string, std::weak_ptr<SharedChannel>>();
  return *channels;
}

// The MCU's state as its supervisor reports it: "booting" while it boots
// the MCU (again after a crash), "running" once it runs. A change to
// "booting" ends every connection of the process (their framework ends are
// gone with the MCU that held them), which is reported at once.
void WatchMcuRestarts() {
  static std::once_flag started;
  std::call_once(started, [] {
    std::thread([] {
      uint32_t serial = android::base::GetPropertySerial();
      std::string state = android::base::GetProperty(kVudMcuStateProperty, "");
      while (true) {
        serial = android::base::WaitForPropertySerialChange(serial);
        const std::string now = android::base::GetProperty(kVudMcuStateProperty, "");
        if (now == state) continue;
        state = now;
        if (now != "booting") continue;
        std::vector<std::shared_ptr<SharedChannel>> open;
        {
          std::lock_guard lock(g_channels_mutex);
          for (auto& [node, weak] : Channels()) {
            if (std::shared_ptr<SharedChannel> channel = weak.lock()) open.push_back(channel);
          }
        }
        for (const std::shared_ptr<SharedChannel>& channel : open) channel->McuRestarted();
      }
    }).detach();
  });
}

std::shared_ptr<SharedChannel> SharedChannelFor(const std::string& node) {
  WatchMcuRestarts();
  std::lock_guard lock(g_channels_mutex);
  std::shared_ptr<SharedChannel> channel = Channels()[node].lock();
  if (channel == nullptr) {
    channel = std::make_shared<SharedChannel>(node);
    Channels()[node] = channel;
  }
  return channel;
}

// A transport over the process's shared connection on its node: requests
// run to their answer on the calling thread, so the callback is complete
// when SendRequest returns. The node is closed when the last transport on
// it disconnects.
class ChannelTransport final : public VudTransportClient,
                               public std::enable_shared_from_this<ChannelTransport> {
 public:
  explicit ChannelTransport(std::string node) : node_(std::move(node)) {}

  VudErr Connect() override {
    std::shared_ptr<SharedChannel> shared = SharedChannelFor(node_);
    uint64_t generation = 0;
    const VudErr err = shared->Connect(shared_from_this(), &generation);
    std::lock_guard lock(mutex_);
    if (err != kErrNone) {
      shared_.reset();
      return err;
    }
    shared_ = std::move(shared);
    generation_ = generation;
    lost_reported_ = false;
    return kErrNone;
  }
  void Disconnect() override {
    std::lock_guard lock(mutex_);
    shared_.reset();
  }
  VudErr GetServer(const VudServerUuid& uuid, uint32_t* handle) override {
    const Live live = Usable();
    if (live.shared == nullptr) return kErrUnavailable;
    int32_t found = 0;
    const VudErr err = Run(live, [&](vek::vud_tool::ChannelClient& channel) {
      return channel.GetServer(uuid, &found);
    });
    if (err == kErrNone) *handle = static_cast<uint32_t>(found);
    return err;
  }
  VudErr SendRequest(uint32_t handle, const VudRegistrySetRequest& request,
                     VudReqSyncCallback& callback) override {
    const Live live = Usable();
    if (live.shared == nullptr) return kErrUnavailable;
    callback.Complete(Run(live, [&](vek::vud_tool::ChannelClient& channel) {
      return channel.RegistrySet(request.path, {{request.key, request.value}});
    }));
    return kErrNone;
  }
  VudErr SendRequest(uint32_t handle, const VudEchoRequest& request,
                     VudReqSyncCallback& callback) override {
    const Live live = Usable();
    if (live.shared == nullptr) return kErrUnavailable;
    std::vector<uint8_t> answer;
    const VudErr err = Run(live, [&](vek::vud_tool::ChannelClient& channel) {
      return channel.Echo(static_cast<int32_t>(handle), request.data, &answer);
    });
    callback.Complete(err, std::move(answer));
    return kErrNone;
  }
  VudErr SendSyncRequest(const VudReq& request, VudResp* response, uint64_t timeout_ns) override {
    const Live live = Usable();
    if (live.shared == nullptr) return kErrUnavailable;
    const auto timeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(timeout_ns));
    vek::vud_tool::Response answer;
    const VudErr err = Run(live, [&](vek::vud_tool::ChannelClient& channel) {
      answer = channel.Call(static_cast<int32_t>(request.server),
                            static_cast<int32_t>(request.type), request.data, timeout);
      return answer.err == kErrUnavailable ? kErrUnavailable : kErrNone;
    });
    if (err != kErrNone) return err;
    response->err = answer.err;
    response->data = std::move(answer.data);
    return kErrNone;
  }
  VudErr SendRequest(VudReq* request, VudReqCompletion completion, void* context) override {
    if (request == nullptr || completion == nullptr) return kErrInvalidArg;
    if (Usable().shared == nullptr) return kErrUnavailable;
    std::weak_ptr<ChannelTransport> weak = weak_from_this();
    const bool posted = RequestThread().Post([weak, request, completion, context] {
      VudResp response;
      std::shared_ptr<ChannelTransport> self = weak.lock();
      const VudErr err =
          self == nullptr
              ? kErrUnavailable
              : self->SendSyncRequest(
                    *request, &response,
                    std::chrono::nanoseconds(vek::vud_tool::ChannelClient::kDefaultTimeout)
                        .count());
      if (err != kErrNone) response.err = err;
      completion(request, response, context);
    });
    return posted ? kErrNone : kErrUnavailable;
  }
  VudErr AddConnectionListener(VudConnectionListener listener, int* id) override {
    std::lock_guard lock(mutex_);
    *id = next_id_++;
    listeners_[*id] = std::move(listener);
    return kErrNone;
  }
  void RemoveConnectionListener(int id) override {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
  }

  // Connection `generation` was lost: reported once if it is still this
  // transport's.
  void ReportLost(uint64_t generation) {
    {
      std::lock_guard lock(mutex_);
      if (shared_ == nullptr || generation != generation_ || lost_reported_) return;
      lost_reported_ = true;
    }
    Tell();
  }

 private:
  // The shared connection and the generation this transport joined it at.
  struct Live {
    std::shared_ptr<SharedChannel> shared;
    uint64_t generation = 0;
  };

  // Tells the listeners of a loss: the event type's on their workers, the
  // others on the library's event thread.
  void Tell() {
    const VudConnectionEvent event{.connected = false, .connection_lost = true};
    GetConnectionEventType().Post(event);
    std::weak_ptr<ChannelTransport> weak = weak_from_this();
    EventThread().Post([weak, event] {
      std::shared_ptr<ChannelTransport> self = weak.lock();
      if (self == nullptr) return;
      std::map<int, VudConnectionListener> listeners;
      {
        std::lock_guard lock(self->mutex_);
        listeners = self->listeners_;
      }
      for (auto& [id, listener] : listeners) {
        {
          std::lock_guard lock(self->mutex_);
          if (self->listeners_.count(id) == 0) continue;  // removed meanwhile
        }
        listener(event);
      }
    });
  }

  // The shared connection while it is still this transport's, else none; a
  // connection that is gone is reported once to the listeners.
  Live Usable() {
    Live live;
    {
      std::lock_guard lock(mutex_);
      live = {shared_, generation_};
    }
    if (live.shared == nullptr) return {};
    if (!live.shared->Lost(live.generation)) return live;
    ReportLost(live.generation);
    return {};
  }

  // Runs `call` on the connection `live` (from Usable).
  template <typename Call>
  VudErr Run(const Live& live, Call&& call) {
    const VudErr err = live.shared->Run(live.generation, std::forward<Call>(call));
    if (err != kErrNone) Usable();  // reports a connection lost on the way
    return err;
  }

  const std::string node_;
  std::mutex mutex_;
  std::shared_ptr<SharedChannel> shared_;
  uint64_t generation_ = 0;
  std::map<int, VudConnectionListener> listeners_;
  int next_id_ = 1;
  bool lost_reported_ = false;
};

VudErr SharedChannel::Connect(const std::shared_ptr<ChannelTransport>& transport,
                              uint64_t* generation) {
  std::lock_guard lock(mutex_);
  if (channel_ == nullptr || restarted_ || Dead(*channel_)) {
    channel_.reset();  // frees the node before it is opened again
    restarted_ = false;
    const VudErr err = OpenLocked();
    if (err != kErrNone) return err;
    ++generation_;
    const uint64_t opened = generation_;
    std::weak_ptr<SharedChannel> weak = weak_from_this();
    channel_->SetRawHandler([](vud::VudMsgType type, const uint8_t* data, size_t size) {
      VudTransportMgr::Dispatch(static_cast<uint32_t>(type), data, size);
    });
    // Told on the channel's reader thread, which must not own the channel or
    // its transports even for a moment: were the last client to let go
    // meanwhile, the channel would be destroyed there, joining that thread.
    channel_->SetLostHandler([weak, opened] {
      EventThread().Post([weak, opened] {
        if (std::shared_ptr<SharedChannel> self = weak.lock()) self->OnLost(opened);
      });
    });
  }
  std::erase_if(watchers_, [&](const std::weak_ptr<ChannelTransport>& w) {
    std::shared_ptr<ChannelTransport> t = w.lock();
    return t == nullptr || t == transport;
  });
  watchers_.push_back(transport);
  *generation = generation_;
  return kErrNone;
}

VudErr SharedChannel::OpenLocked() {
  ChannelRange range;
  std::string error;
  if (!ParseRange(node_, &range)) {
    channel_ = vek::vud_tool::ChannelClient::Open(node_, &error);
    return channel_ == nullptr ? kErrUnavailable : kErrNone;
  }
  VudErr last = kErrUnavailable;
  for (int n = range.first; n <= range.last; ++n) {
    std::unique_ptr<vek::vud_tool::ChannelClient> channel =
        vek::vud_tool::ChannelClient::Open(vek::vud_tool::ChannelNode(n), &error);
    if (channel == nullptr) continue;
    int32_t handle = 0;
    const VudErr err = channel->GetServer(kVudRegistryServerUuid, &handle, kProbeTimeout);
    if (channel->hung_up()) continue;  // another program's channel
    if (err != kErrNone) {
      last = err;  // ours, but the framework does not answer on it (yet)
      break;
    }
    channel_ = std::move(channel);
    return kErrNone;
  }
  return last;
}

void SharedChannel::OnLost(uint64_t generation) {
  std::vector<std::shared_ptr<ChannelTransport>> told;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    for (const std::weak_ptr<ChannelTransport>& w : watchers_) {
      if (std::shared_ptr<ChannelTransport> t = w.lock()) told.push_back(std::move(t));
    }
  }
  for (const std::shared_ptr<ChannelTransport>& t : told) t->ReportLost(generation);
}

}  // namespace

VudErr VudClientMgr::Init() { return kErrNone; }
void VudClientMgr::Deinit() {}

VudErr VudTransportMgr::SetMsgHandler(uint32_t type, VudMsgHandler handler, void* context) {
  std::lock_guard lock(g_msg_handlers_mutex);
  if (handler == nullptr) {
    MsgHandlers().erase(type);
  } else {
    MsgHandlers()[type] = {handler, context};
  }
  return kErrNone;
}

VudErr VudTransportMgr::Dispatch(uint32_t type, const uint8_t* data, size_t size) {
  MsgHandlerEntry entry;
  {
    std::lock_guard lock(g_msg_handlers_mutex);
    auto it = MsgHandlers().find(type);
    if (it == MsgHandlers().end()) return kErrNotFound;
    entry = it->second;
  }
  flatbuffers::FlatBufferBuilder builder(size + 64);
  const auto bytes = builder.CreateVector(data, data == nullptr ? 0 : size);
  builder.Finish(CreateVudMsg(builder, static_cast<VudMsgType>(type), bytes));
  return entry.handler(flatbuffers::GetRoot<VudMsg>(builder.GetBufferPointer()), entry.context);
}

VudErr VudTransportClient::SendSyncRequest(const VudReq&, VudResp* response, uint64_t) {
  response->err = kErrNotSupported;
  return kErrNotSupported;
}

VudErr VudTransportClient::SendRequest(VudReq*, VudReqCompletion, void*) {
  return kErrNotSupported;
}

void VudReqSyncCallback::Complete(VudErr err, std::vector<uint8_t> data) {
  std::lock_guard lock(mutex_);
  if (done_) return;
  done_ = true;
  err_ = err;
  data_ = std::move(data);
  done_cv_.notify_all();
}

bool VudReqSyncCallback::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return done_cv_.wait_for(lock,
                           std::chrono::duration_cast<pw::chrono::SystemClock::duration>(timeout),
                           [this] { return done_; });
}

VudErr VudReqSyncCallback::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

std::vector<uint8_t> VudReqSyncCallback::data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

std::shared_ptr<VudTransportClient> VudTransportClient::Create(const std::string& node,
                                                               VudErr* err) {
  {
    std::lock_guard lock(g_factory_mutex);
    if (g_factory) return g_factory(node, err);
  }
  *err = kErrNone;
  return std::make_shared<ChannelTransport>(node);
}

std::string VudTransportNode(const VudTransportParams& params) {
  if (params.kind != 0 || params.flags != 0 || params.heap != 1 ||
      params.last_channel < kVudFirstSharedChannel || params.last_channel > 15) {
    return "";
  }
  return "/dev/pellak_vud" + std::to_string(kVudFirstSharedChannel) + "-" +
         std::to_string(params.last_channel);
}

std::shared_ptr<VudTransportClient> VudTransportClient::Create(const VudTransportParams& params,
                                                               VudErr* err) {
  const std::string node = VudTransportNode(params);
  if (node.empty()) {
    *err = kErrInvalidArg;
    return nullptr;
  }
  return Create(node, err);
}

VudWorker::VudWorker(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { Run(); });
}

VudWorker::~VudWorker() { Stop(); }

bool VudWorker::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  queue_.push_back(std::move(work));
  cv_.notify_one();
  return true;
}

void VudWorker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    cv_.notify_one();
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void VudWorker::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

VudErr VudWorkMgr::CreateWorker(const std::string& name, uint32_t heap,
                                std::shared_ptr<VudWorker>* worker) {
  if (worker == nullptr || name.empty()) return kErrInvalidArg;
  if (heap != 1) return kErrNotSupported;
  *worker = std::make_shared<VudWorker>(name);
  return kErrNone;
}

struct VudEventType::Listener {
  std::weak_ptr<VudWorker> worker;
  Handler handler = nullptr;
  void* context = nullptr;
  std::atomic<bool> removed{false};
};

VudErr VudEventType::AddListener(const std::shared_ptr<VudWorker>& worker, Handler handler,
                                 void* context, Listener** listener) {
  if (worker == nullptr || handler == nullptr || listener == nullptr) return kErrInvalidArg;
  auto entry = std::make_shared<Listener>();
  entry->worker = worker;
  entry->handler = handler;
  entry->context = context;
  std::lock_guard lock(mutex_);
  listeners_.push_back(entry);
  *listener = entry.get();
  return kErrNone;
}

VudErr VudEventType::RemoveListener(Listener* listener) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(listeners_.begin(), listeners_.end(),
                         [&](const std::shared_ptr<Listener>& l) { return l.get() == listener; });
  if (it == listeners_.end()) return kErrNotFound;
  (*it)->removed = true;
  listeners_.erase(it);
  return kErrNone;
}

void VudEventType::Post(const VudConnectionEvent& event) {
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  for (const std::shared_ptr<Listener>& listener : listeners) {
    std::shared_ptr<VudWorker> worker = listener->worker.lock();
    if (worker == nullptr) continue;
    worker->Post([listener, event] {
      if (!listener->removed) listener->handler(listener->context, event);
    });
  }
}

VudErr VudClientGetServer(VudTransportClient& client, const VudServerUuid& uuid, uint32_t* handle) {
  return client.GetServer(uuid, handle);
}

void SetVudTransportFactory(VudTransportFactory factory) {
  std::lock_guard lock(g_factory_mutex);
  g_factory = std::move(factory);
}

}  // namespace vud
