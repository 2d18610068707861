#include "vud/sensorlink.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "vud_tool/channel_client.h"

namespace vud {
namespace {

std::mutex g_factory_mutex;
VudTransportFactory g_factory;

// The connection of one process to one channel node. The link driver serves
// a node to one program at a time and closes a second connection at once, so
// every transport client of the process on that node shares this one; its
// requests run one at a time.
class SharedChannel {
 public:
  explicit SharedChannel(std::string node) : node_(std::move(node)) {}

  // Opens the node unless a live connection is open; `*generation` names the
  // connection the caller now uses.
  VudErr Connect(uint64_t* generation) {
    std::lock_guard lock(mutex_);
    if (channel_ == nullptr || Dead(*channel_)) {
      channel_.reset();  // frees the node before it is opened again
      std::string error;
      channel_ = vek::vud_tool::ChannelClient::Open(node_, &error);
      if (channel_ == nullptr) return kErrUnavailable;
      ++generation_;
    }
    *generation = generation_;
    return kErrNone;
  }

  // Whether connection `generation` is gone: the MCU dropped it, the driver
  // closed it, or another connection replaced it.
  bool Lost(uint64_t generation) {
    std::lock_guard lock(mutex_);
    return generation != generation_ || channel_ == nullptr || Dead(*channel_);
  }

  // Runs `call` on connection `generation`; kErrUnavailable when it is gone.
  template <typename Call>
  VudErr Run(uint64_t generation, Call&& call) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || channel_ == nullptr) return kErrUnavailable;
    return call(*channel_);
  }

 private:
  static bool Dead(const vek::vud_tool::ChannelClient& channel) {
    return channel.disconnected() || channel.hung_up();
  }

  const std::string node_;
  std::mutex mutex_;
  std::unique_ptr<vek::vud_tool::ChannelClient> channel_;
  uint64_t generation_ = 0;
};

// The process's shared connection on `node`, made when none is in use. The
// table is never destroyed: threads still make requests while the process
// exits, after static objects are gone.
std::shared_ptr<SharedChannel> SharedChannelFor(const std::string& node) {
  static std::mutex* const mutex = new std::mutex();
  static auto* const channels = new std::map<std::string, std::weak_ptr<SharedChannel>>();
  std::lock_guard lock(*mutex);
  std::shared_ptr<SharedChannel> channel = (*channels)[node].lock();
  if (channel == nullptr) {
    channel = std::make_shared<SharedChannel>(node);
    (*channels)[node] = channel;
  }
  return channel;
}

// A transport over the process's shared connection on its node: requests
// run to their answer on the calling thread, so the callback is complete
// when SendRequest returns. The node is closed when the last transport on
// it disconnects.
class ChannelTransport final : public VudTransportClient {
 public:
  explicit ChannelTransport(std::string node) : node_(std::move(node)) {}

  VudErr Connect() override {
    std::shared_ptr<SharedChannel> shared = SharedChannelFor(node_);
    uint64_t generation = 0;
    const VudErr err = shared->Connect(&generation);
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

 private:
  // The shared connection and the generation this transport joined it at.
  struct Live {
    std::shared_ptr<SharedChannel> shared;
    uint64_t generation = 0;
  };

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
    std::map<int, VudConnectionListener> listeners;
    {
      std::lock_guard lock(mutex_);
      if (!lost_reported_) {
        lost_reported_ = true;
        listeners = listeners_;
      }
    }
    for (auto& [id, listener] : listeners) listener({.connection_lost = true});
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

}  // namespace

VudErr VudClientMgr::Init() { return kErrNone; }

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
  return done_cv_.wait_for(lock, std::chrono::duration_cast<pw::chrono::SystemClock::duration>(timeout),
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

VudErr VudClientGetServer(VudTransportClient& client, const VudServerUuid& uuid,
                          uint32_t* handle) {
  return client.GetServer(uuid, handle);
}

void SetVudTransportFactory(VudTransportFactory factory) {
  std::lock_guard lock(g_factory_mutex);
  g_factory = std::move(factory);
}

}  // namespace vud
