#pragma once

// The service's one connection to the context-hub daemon (socket "chre"),
// and the layer between the sensor client base and the clients that talk to
// one nanoapp each. Every request to a nanoapp leaves through
// NanoappConnectionsManager::SendMessageToNanoApp with host endpoint 0x9026;
// every nanoapp message arrives on the client library's receive thread and
// goes to the capability builder first, then to each client registered for
// the sender's app id.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chre_host/host_protocol_host.h"
#include "chre_host/socket_client.h"
#include "health_service/capabilities.h"
#include "health_service/sensor_client.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

inline constexpr uint16_t kHealthHostEndpoint = 0x9026;
inline constexpr uint32_t kSetHostIdMessageType = 7;
inline constexpr char kChreSocketName[] = "chre";

// Health nanoapps: "Norv" in the upper 32 bits, 0x6C00xxxx in the lower.
bool IsHealthNanoappId(uint64_t app_id);

class NanoappSensorClient : public SensorClient {
 public:
  NanoappSensorClient(std::string name, GlobalLock& lock, uint64_t app_id)
      : SensorClient(std::move(name), lock), app_id_(app_id) {}

  virtual void OnNanoappConnected() { OnConnected(); }
  virtual void OnNanoappDisconnected() { OnDisconnected(); }
  virtual bool RequestStopWorkoutTracking() { return false; }
  virtual bool RequestPauseWorkoutTracking() { return false; }
  virtual bool RequestStopAlwaysOnTracking() { return false; }
  virtual bool SubscribeForBatchingData(SensorCounterType, unsigned int /*period_s*/) {
    return true;
  }
  virtual bool SubscribeForStreamingData(SensorCounterType) { return true; }

  // Streams up to 1000 ms of latency, batches (whole seconds) beyond.
  bool UpdateSubscriptionForCounter(SensorCounterType counter) override;

  bool SendMessageToNanoApp(uint32_t message_type, const void* data, uint32_t size);
  // Each byte as two lower-case hexadecimal digits and a blank.
  static std::string PrintOpaqueData(const std::string& bytes);

  uint64_t app_id() const { return app_id_; }

 protected:
  uint64_t app_id_;
  uint64_t request_counter_ = 0;
  uint64_t last_flush_request_id_ = 0;
};

class NanoappConnectionsManager : public android::chre::SocketClient::ICallbacks,
                                  public android::chre::IChreMessageHandlers,
                                  public std::enable_shared_from_this<NanoappConnectionsManager> {
 public:
  // Null when an instance exists already.
  static std::shared_ptr<NanoappConnectionsManager> MakeInstance(CapabilityBuilder& builder);
  static std::shared_ptr<NanoappConnectionsManager> GetInstance();
  // Disconnects and drops the process-wide instance (process exit, tests).
  static void DestroyInstance();

  explicit NanoappConnectionsManager(CapabilityBuilder& builder);
  ~NanoappConnectionsManager() override;

  void Register(NanoappSensorClient* client);
  // Removes every registration of the client (before it is destroyed); waits
  // for a delivery to the registered clients that is under way, so it must
  // not be called with the global lock held.
  void Unregister(NanoappSensorClient* client);
  static bool ConnectToChre();
  bool SendMessageToNanoApp(uint64_t app_id, uint32_t message_type, const void* data,
                            uint32_t size);
  bool connected() const { return socket_.isConnected(); }

  // SocketClient::ICallbacks.
  void onConnected() override;
  void onDisconnected() override;
  void onMessageReceived(const void* data, size_t length) override;
  // IChreMessageHandlers.
  void handleNanoappListResponse(const ::chre::fbs::NanoappListResponseT& response) override;
  void handleNanoappMessage(const ::chre::fbs::NanoappMessageT& message) override;

 private:
  std::vector<NanoappSensorClient*> Clients() const;

  android::chre::SocketClient socket_;
  // Held while the receive thread delivers to the clients: Register does not
  // wait for it (deliveries walk a copy of the list), Unregister does.
  std::mutex delivery_mutex_;
  mutable std::mutex clients_mutex_;
  std::vector<NanoappSensorClient*> clients_;
  CapabilityBuilder& builder_;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
