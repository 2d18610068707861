#include "vud/sensorlink.h"

#include <map>

#include "vud_tool/channel_client.h"

namespace vud {
namespace {

std::mutex g_factory_mutex;
VudTransportFactory g_factory;

// A transport over the channel client: requests run to their answer on the
// calling thread, so the callback is complete when SendRequest returns.
class ChannelTransport final : public VudTransportClient {
 public:
  explicit ChannelTransport(std::string node) : node_(std::move(node)) {}

  VudErr Connect() override {
    std::lock_guard lock(mutex_);
    std::string error;
    channel_ = vek::vud_tool::ChannelClient::Open(node_, &error);
    return channel_ != nullptr ? kErrNone : kErrUnavailable;
  }
  void Disconnect() override {
    std::lock_guard lock(mutex_);
    channel_.reset();
  }
  VudErr GetServer(const VudServerUuid& uuid, uint32_t* handle) override {
    vek::vud_tool::ChannelClient* channel = Channel();
    if (channel == nullptr) return kErrUnavailable;
    int32_t found = 0;
    const VudErr err = channel->GetServer(uuid, &found);
    if (err == kErrNone) *handle = static_cast<uint32_t>(found);
    return err;
  }
  VudErr SendRequest(uint32_t handle, const VudRegistrySetRequest& request,
                     VudReqSyncCallback& callback) override {
    vek::vud_tool::ChannelClient* channel = Channel();
    if (channel == nullptr) return kErrUnavailable;
    callback.Complete(channel->RegistrySet(request.path, {{request.key, request.value}}));
    return kErrNone;
  }
  VudErr SendRequest(uint32_t handle, const VudEchoRequest& request,
                     VudReqSyncCallback& callback) override {
    vek::vud_tool::ChannelClient* channel = Channel();
    if (channel == nullptr) return kErrUnavailable;
    std::vector<uint8_t> answer;
    callback.Complete(channel->Echo(static_cast<int32_t>(handle), request.data, &answer),
                      std::move(answer));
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
  // The channel, or null; a channel the MCU dropped is reported once to the
  // listeners.
  vek::vud_tool::ChannelClient* Channel() {
    std::map<int, VudConnectionListener> listeners;
    vek::vud_tool::ChannelClient* channel = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (channel_ != nullptr && channel_->disconnected() && !lost_reported_) {
        lost_reported_ = true;
        listeners = listeners_;
      }
      channel = channel_.get();
    }
    for (auto& [id, listener] : listeners) listener({.connection_lost = true});
    return channel;
  }

  const std::string node_;
  std::mutex mutex_;
  std::unique_ptr<vek::vud_tool::ChannelClient> channel_;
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
