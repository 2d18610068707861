#pragma once

// Owns the controller's HCI stream and shares it between the host's stack
// and the firmware's Bluetooth clients: one request queue (6 entries) with
// one command outstanding at the controller, routing of controller packets
// to their party, interceptors of commands and command responses, event
// handlers by event code, and a reset of every party when the controller is
// reset or powered off. The Bluetooth proxy sits on the host's path.
//
// Threads: the host's sends run on the host's thread; firmware clients'
// sends run on the worker ("BtWorker"); controller packets arrive on
// "BtRxTask". The request mutex guards the queue and the command-in-flight
// flag (a firmware client's retrySend runs with it held and only enqueues
// work). The event-handler mutex guards the handler lists; a handler runs
// with it held and must not register handlers. Clients, interceptors and
// the proxy are set during start-up, before the threads run.
//
// Failures are answered at once, never lost: a host command shorter than 4
// bytes or not of H4 type 1 is refused (FAILED); a request beyond the
// queue's 6 is refused (FAILED to the host, a Command Status with "memory
// capacity exceeded" to a firmware client); a firmware send that the worker
// cannot take is FAILED.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "chre/bt/bt_debug_collector.h"
#include "chre/bt/bt_interfaces.h"
#include "chre/bt/hci_defs.h"
#include "chre/target_platform/work_enqueuer.h"
#include "chre/util/array_queue.h"
#include "chre/util/fixed_size_vector.h"
#include "pw_bluetooth_proxy/proxy_host.h"
#include "pw_function/function.h"
#include "pw_sync/mutex.h"

namespace chre {

struct BtHciRequest {
  BtClientType client;
  uint16_t opcode;
};

// The host's scan state as the scan multiplexer last saw it, kept across a
// reset: whether it scans and its last LE_Set_Extended_Scan_Parameters
// (H4 type byte included).
struct BtScanClientSettings {
  static constexpr size_t kMaxScanParametersLength = 17;
  uint8_t scanEnabled = 0;
  std::array<uint8_t, kMaxScanParametersLength> scanParameters{};
  uint8_t scanParametersLength = 0;
};

struct BtHciPersistentSettings {
  uint8_t commandInFlight = 0;  // 1 while the request queue is not empty
  BtScanClientSettings scanClientSettings;
  uint8_t randomAddressSet = 0;
  uint8_t controllerFilterCount = 0;
};

struct PlatformBtPersistentSettings {
  std::optional<bool> safeToRecover;
  BtHciPersistentSettings hciSettings;
};

class BtArbiter : public BtControllerReceiver {
 public:
  enum class HciStatus : uint8_t { SENT = 0, QUEUED = 1, FAILED = 2 };
  enum class EventType : uint8_t { GENERIC = 0, LE_META = 1, VENDOR_SPECIFIC = 2 };
  using EventCallback = pw::Function<void(uint8_t* event, uint32_t length), 2 * sizeof(void*)>;
  using SnoopLogHandler = void (*)(bool toController, const uint8_t* bytes, size_t length);

  struct EventHandler {
    uint8_t code;
    EventCallback callback;
  };

  static constexpr size_t kRequestQueueSize = 6;
  static constexpr size_t kMaxHandlersPerType = 8;
  static constexpr size_t kMaxInterceptors = 4;
  static constexpr size_t kMaxProxyPackets = 4;
  // HCI error of a request the arbiter could not queue.
  static constexpr uint8_t kHciMemoryCapacityExceeded = 0x07;

  BtArbiter(WorkEnqueuer& workEnqueuer, BtDebugCollector& debugCollector,
            BtHciPersistentSettings& settings);

  HciStatus sendHciPacketToController(const uint8_t* h4Packet, uint32_t length, bool isCommand,
                                      BtClientType client, bool alreadyQueued);
  // An event (without the H4 type byte) towards the host, as if from the
  // controller.
  void sendEventToHost(const uint8_t* event, uint32_t length);

  void registerBtHciClient(BtClientType type, BtHciClient* client);
  void registerBtHciInterceptor(BtHciInterceptor* interceptor);
  void registerEventHandler(EventType type, uint8_t code, EventCallback&& callback);
  void popRequestQueue(uint16_t opcode);
  void notifyReset(bool hostReset);
  void setControllerSender(BtControllerSender* sender) { mBtControllerSender.store(sender); }
  void setProxyHost(pw::bluetooth::proxy::ProxyHost& proxyHost);
  bool isProxyHostSet() const { return mProxyHost != nullptr; }
  pw::bluetooth::proxy::ProxyHost& getProxyHost();
  void setSnoopLogHandler(SnoopLogHandler handler) { mSnoopLogHandler = handler; }
  void setSnoopLogEnabled(bool enabled) { mSnoopLogEnabled = enabled; }

  void onHciPacketReceivedFromController(H4PacketType type, uint8_t* bytes,
                                         uint32_t length) override;

  // The proxy's two send functions.
  void handleProxyPacketToHost(pw::bluetooth::proxy::H4PacketWithHci&& packet);
  void handleProxyPacketToController(pw::bluetooth::proxy::H4PacketWithH4&& packet);

  size_t requestQueueSize();

 private:
  // One asynchronous send per firmware client, run by the worker; the work
  // item carries a pointer to it.
  struct AsyncHciSendData {
    BtArbiter* arbiter = nullptr;
    const uint8_t* packet = nullptr;
    uint32_t length = 0;
    bool isCommand = false;
    BtClientType client = BtClientType::HOST;
    bool alreadyQueued = false;
    std::atomic<bool> busy{false};
  };
  static void runAsyncSend(void* data);
  static void runHostResend(void* data);
  static void runProxyPacket(void* data);

  HciStatus sendHciPacketToControllerSync(const uint8_t* h4Packet, uint32_t length, bool isCommand,
                                          BtClientType client, bool alreadyQueued);
  void passOn(const uint8_t* h4Packet, uint32_t length, BtClientType client);
  void releaseNextCommandLocked();
  void handleEvent(uint8_t* event, uint32_t length);
  bool dispatchToHandler(EventType type, uint8_t code, uint8_t* event, uint32_t length);
  void handleCommandResponse(uint8_t* event, uint32_t length);
  void sendPacketToClientHandle(BtClientType client, H4PacketType type, uint8_t* bytes,
                                uint32_t length);
  void refuseFirmwareRequest(BtClientType client, uint16_t opcode);
  BtHciClient* client(BtClientType type) { return mClients[static_cast<size_t>(type)]; }

  WorkEnqueuer& mWorkEnqueuer;
  ArrayQueue<BtHciRequest, kRequestQueueSize> mRequestQueue;
  pw::sync::Mutex mRequestMutex;
  std::array<BtHciClient*, kNumBtClients> mClients{};
  bool mSnoopLogEnabled = false;
  SnoopLogHandler mSnoopLogHandler = nullptr;
  std::atomic<BtControllerSender*> mBtControllerSender{nullptr};
  BtDebugCollector& mDebugCollector;
  pw::bluetooth::proxy::ProxyHost* mProxyHost = nullptr;
  BtHciPersistentSettings& mSettings;
  pw::sync::Mutex mEventHandlerMutex;
  std::array<FixedSizeVector<EventHandler, kMaxHandlersPerType>, 3> mEventHandlers;
  FixedSizeVector<BtHciInterceptor*, kMaxInterceptors> mInterceptors;
  std::array<AsyncHciSendData, kNumBtClients> mAsyncSends;
  pw::sync::Mutex mProxyPacketMutex;
  // Packets the proxy built, waiting for the worker to write them.
  struct ProxyPacketSlot {
    BtArbiter* arbiter = nullptr;
    std::optional<pw::bluetooth::proxy::H4PacketWithH4> packet;
  };
  std::array<ProxyPacketSlot, kMaxProxyPackets> mProxyPackets;
};

}  // namespace chre
