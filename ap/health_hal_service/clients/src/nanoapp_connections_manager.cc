/*
 * Keeps one process-wide link to the context-hub daemon's socket and fans what arrives out to the
 * registered sensor clients. Once the socket connects, a nanoapp list is requested; the response
 * marks clients as connected, and later messages reach the clients whose app id matches. Outgoing
 * client messages look up the shared instance and go through the same socket. delivery_mutex_ is
 * held while clients are called back, clients_mutex_ only while the list is read or changed, and
 * where both are needed delivery_mutex_ is taken first.
 */
#include "health_service/nanoapp_connections_manager.h"

#include <android/log.h>

#include <algorithm>
#include <cstdio>

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

constexpr char kTag[] = "HSVQHAL";
constexpr size_t kBuilderInitialSize = 1024;
constexpr uint32_t kAllPermissions = 0xFFFFFFFFu;

// Allocated once and never freed, so the mutex stays usable by threads still running while static
// objects are destroyed at exit.
std::mutex& InstanceMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

std::shared_ptr<NanoappConnectionsManager>& Instance() {
  static auto* instance = new std::shared_ptr<NanoappConnectionsManager>();
  return *instance;
}

}  // namespace

// The upper 32 bits must match exactly, and of the lower 32 only the top 16 are compared. An id
// ending in 6C000012 therefore passes, while one ending in 6C010000 fails.
bool IsHealthNanoappId(uint64_t app_id) {
  return (app_id >> 32) == 0x4E6F7276u && (app_id & 0xFFFF0000u) == 0x6C000000u;
}

// Latencies up to 1000 ms, including zero and negative values, select streaming. Above that the
// value is cut to whole seconds: 1001 and 1999 both give batches of 1 s, 2500 gives 2 s.
bool NanoappSensorClient::UpdateSubscriptionForCounter(SensorCounterType counter) {
  const SensorTrackingConfig& config =
      counter == SensorCounterType::kAlwaysOn ? always_on_config_ : workout_config_;
  int32_t latency_ms = config.max_report_latency_ms;
  if (latency_ms <= 1000) return SubscribeForStreamingData(counter);
  return SubscribeForBatchingData(counter, static_cast<unsigned int>(latency_ms / 1000));
}

bool NanoappSensorClient::SendMessageToNanoApp(uint32_t message_type, const void* data,
                                               uint32_t size) {
  // The shared_ptr copy keeps the manager alive for the whole send, even if DestroyInstance drops
  // the global reference meanwhile.
  std::shared_ptr<NanoappConnectionsManager> manager = NanoappConnectionsManager::GetInstance();
  if (manager == nullptr) return false;
  return manager->SendMessageToNanoApp(app_id_, message_type, data, size);
}

std::string NanoappSensorClient::PrintOpaqueData(const std::string& bytes) {
  std::string text;
  // Two hex digits, a space and the terminating NUL fill the four chars exactly. Bytes 0A FF come
  // out as "0a ff " with a trailing space.
  char digits[4];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof(digits), "%02x ", c);
    text += digits;
  }
  return text;
}

// Returns null when an instance already exists, so a non-null result tells the caller that its own
// builder is the one in use.
std::shared_ptr<NanoappConnectionsManager> NanoappConnectionsManager::MakeInstance(
    CapabilityBuilder& builder) {
  std::lock_guard lock(InstanceMutex());
  if (Instance() != nullptr) return nullptr;
  Instance() = std::make_shared<NanoappConnectionsManager>(builder);
  return Instance();
}

std::shared_ptr<NanoappConnectionsManager> NanoappConnectionsManager::GetInstance() {
  std::lock_guard lock(InstanceMutex());
  return Instance();
}

void NanoappConnectionsManager::DestroyInstance() {
  std::shared_ptr<NanoappConnectionsManager> instance;
  {
    std::lock_guard lock(InstanceMutex());
    // The global pointer is emptied under the lock but the socket is disconnected after its
    // release, so a concurrent GetInstance gets null at once instead of waiting for the
    // disconnect.
    instance.swap(Instance());
  }
  if (instance != nullptr) instance->socket_.disconnect();
}

NanoappConnectionsManager::NanoappConnectionsManager(CapabilityBuilder& builder)
    : builder_(builder) {}

NanoappConnectionsManager::~NanoappConnectionsManager() { socket_.disconnect(); }

void NanoappConnectionsManager::Register(NanoappSensorClient* client) {
  std::lock_guard lock(clients_mutex_);
  // The pointer is not owned and duplicates are not filtered: a client added twice is called twice
  // per event, until Unregister erases both entries.
  clients_.push_back(client);
}

void NanoappConnectionsManager::Unregister(NanoappSensorClient* client) {
  // Waits for a delivery in progress, so once Unregister returns no callback is running on the
  // client and it can be destroyed.
  std::lock_guard delivery(delivery_mutex_);
  std::lock_guard lock(clients_mutex_);
  std::erase(clients_, client);
}

std::vector<NanoappSensorClient*> NanoappConnectionsManager::Clients() const {
  std::lock_guard lock(clients_mutex_);
  return clients_;
}

bool NanoappConnectionsManager::ConnectToChre() {
  std::shared_ptr<NanoappConnectionsManager> manager = GetInstance();
  if (manager == nullptr) return false;
  if (manager->socket_.isConnected()) return true;
  // True here means that connecting has begun; onConnected reports the actual connection. The
  // manager passes itself as the socket's callbacks.
  return manager->socket_.connectInBackground(kChreSocketName, manager);
}

bool NanoappConnectionsManager::SendMessageToNanoApp(uint64_t app_id, uint32_t message_type,
                                                     const void* data, uint32_t size) {
  if (!socket_.isConnected()) return false;
  flatbuffers::FlatBufferBuilder builder(kBuilderInitialSize);
  ::chre::HostProtocolCommon::encodeNanoappMessage(
      builder, app_id, message_type, kHealthHostEndpoint, size == 0 ? nullptr : data, size,
      kAllPermissions, kAllPermissions, /*wokeHost=*/false, /*isReliable=*/false,
      /*sequenceNumber=*/0);
  return socket_.sendMessage(builder.GetBufferPointer(), builder.GetSize());
}

void NanoappConnectionsManager::onConnected() {
  flatbuffers::FlatBufferBuilder builder(kBuilderInitialSize);
  android::chre::HostProtocolHost::encodeNanoappListRequest(builder);
  if (!socket_.sendMessage(builder.GetBufferPointer(), builder.GetSize())) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "Nanoapp list request not sent");
  }
}

void NanoappConnectionsManager::onDisconnected() {
  std::lock_guard delivery(delivery_mutex_);
  for (NanoappSensorClient* client : Clients()) client->OnNanoappDisconnected();
}

void NanoappConnectionsManager::onMessageReceived(const void* data, size_t length) {
  android::chre::HostProtocolHost::decodeMessageFromChre(data, length, *this);
}

void NanoappConnectionsManager::handleNanoappListResponse(
    const ::chre::fbs::NanoappListResponseT& response) {
  std::lock_guard delivery(delivery_mutex_);
  // Unregister blocks on delivery_mutex_, so the pointers in this snapshot stay valid for the
  // whole loop. A client registered meanwhile is not in it.
  std::vector<NanoappSensorClient*> clients = Clients();
  for (const auto& entry : response.nanoapps) {
    if (entry == nullptr || !entry->enabled) continue;
    // A list that names a nanoapp whose clients are connected comes after
    // the hub restarted (the context-hub daemon's restart event, unasked):
    // the nanoapp started afresh and holds nothing of what it was told, so
    // its clients see it go before they see it come back and set it up
    // again.
    for (NanoappSensorClient* client : clients) {
      if (client->app_id() == entry->app_id && client->connected()) {
        client->OnNanoappDisconnected();
      }
    }
    // The host id goes to the health nanoapps only: another nanoapp would
    // read message type 7 in its own protocol.
    if (IsHealthNanoappId(entry->app_id)) {
      SendMessageToNanoApp(entry->app_id, kSetHostIdMessageType, nullptr, 0);
    }
    for (NanoappSensorClient* client : clients) {
      if (client->app_id() == entry->app_id) client->OnNanoappConnected();
    }
  }
}

void NanoappConnectionsManager::handleNanoappMessage(const ::chre::fbs::NanoappMessageT& message) {
  // The builder sees each message before the clients do, outside delivery_mutex_ and whether or
  // not a client matches the app id.
  builder_.OnNanoappMessage(message.app_id, message.message_type, message.message);
  std::lock_guard delivery(delivery_mutex_);
  for (NanoappSensorClient* client : Clients()) {
    if (client->app_id() == message.app_id) client->OnSensorData(&message);
  }
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
