#pragma once

// Sniff offload: the firmware decides when each classic ACL link sleeps.
// Once enabled (it cannot be turned off), every link whose Write Link
// Policy Settings allows sniff gets a sniff manager: after 1 s without ACL
// traffic it asks for sniff (816/400 slots, or 150/50 while a voice link
// shares the ACL link), applies sniff subrating (1200 slots, 2, 2; cleared
// with a voice link) once in sniff, and leaves sniff at the next ACL packet
// either way. Requests go to the controller one at a time as commands of
// CHRE_SNIFF_MANAGER; their Command Status (Command Complete for
// subrating) completes them and is kept from the host, as are Mode Change
// and Sniff Subrating events. A request unanswered for 2 s completes with
// 0x1F and releases the arbiter's queue.
//
// Threads: event handlers and receive monitoring on "BtRxTask", transmit
// monitoring on the sender's thread, requests and timers on "BtWorker".
// The state mutex (links and sniff managers) is taken before the request
// mutex (pending requests); neither is held while the arbiter is called
// with a request other than the send of the front request.

#include <array>
#include <cstdint>
#include <optional>

#include "chre/bt/bt_arbiter.h"
#include "chre/bt/bt_interfaces.h"
#include "chre/bt/hci_command_encoder.h"
#include "chre/target_platform/work_enqueuer.h"
#include "chre/util/fixed_size_vector.h"
#include "pw_sync/mutex.h"
#include "vek/chrono/steady_timer.h"

namespace chre {

class ChreLinkManager : public BtHciClient, public BtHciInterceptor, public BtLinkActivityMonitor {
 public:
  enum class Command : uint8_t { ENTER_SNIFF = 0, EXIT_SNIFF = 1, SNIFF_SUBRATING = 2 };
  struct Request {
    uint16_t connectionHandle;
    Command command;
    uint8_t scoEnabled;
  };
  static_assert(sizeof(Request) == 4);

  struct BtAddressConnectionHandle {
    uint8_t address[6];
    uint16_t aclHandle;
    uint16_t scoHandle;
  };
  static constexpr uint16_t kNoHandle = 0xFFFF;

  class ChreSniffManager {
   public:
    enum class Mode : uint8_t { ACTIVE_REQUESTED = 0, ACTIVE = 1, SNIFF_REQUESTED = 2, SNIFF = 3 };

    ChreSniffManager(ChreLinkManager& owner, uint16_t connectionHandle);
    ~ChreSniffManager();
    ChreSniffManager(const ChreSniffManager&) = delete;
    ChreSniffManager& operator=(const ChreSniffManager&) = delete;

    void requestSniffMode();
    void requestActiveMode();
    void handleActiveConnection();
    void setMode(Mode mode);
    void setScoState(bool enabled);
    // Puts the mode back after a failed request, without the side effects
    // of a change.
    void restoreMode(Mode mode) { mMode = mode; }
    void setRequestActiveModeWhenDestroyed(bool request) { mRequestActiveWhenDestroyed = request; }
    uint16_t connectionHandle() const { return mConnectionHandle; }
    Mode mode() const { return mMode; }
    bool scoEnabled() const { return mScoEnabled != 0; }

   private:
    void armIdleTimer();

    ChreLinkManager& mOwner;
    uint16_t mConnectionHandle;
    uint8_t mScoEnabled = 0;
    uint8_t mSsrUpdatePending = 1;
    uint8_t mRequestActiveWhenDestroyed = 1;
    Mode mMode = Mode::ACTIVE;
    vek::chrono::SteadyTimer mIdleTimer;
  };

  static constexpr size_t kMaxLinks = 7;
  static constexpr size_t kMaxRequests = 16;
  static constexpr uint8_t kStatusTimeout = 0x1F;

  ChreLinkManager(BtArbiter& arbiter, WorkEnqueuer& workEnqueuer);
  ~ChreLinkManager() override;

  void registerWithArbiter();
  void enableSniffOffload() override;
  bool sniffOffloadEnabled() const { return mSniffOffloadEnabled != 0; }

  // Every packet read from the controller and written to it.
  void MonitorRxActivity(H4PacketType type, const uint8_t* bytes, uint32_t length) override;
  void MonitorTxActivity(const uint8_t* h4Packet, uint32_t length) override;

  void sendHciPacket(Request request);

  // BtHciClient and BtHciInterceptor.
  void notifyReset() override;
  void retrySend() override;
  bool interceptCommand(const uint8_t* h4Packet, uint32_t length, BtClientType client) override;
  bool interceptCommandResponseEvent(const uint8_t* event, uint32_t length) override;

  // For tests and diagnostics.
  std::optional<ChreSniffManager::Mode> modeOf(uint16_t connectionHandle);
  size_t pendingRequests();

 private:
  void markActive(uint16_t connectionHandle);
  ChreSniffManager* findSniffManagerLocked(uint16_t connectionHandle);
  void removeSniffManagerLocked(uint16_t connectionHandle, bool requestActive);
  BtAddressConnectionHandle* findLinkLocked(const uint8_t* address);
  void updateScoHandleLocked(const uint8_t* address, uint16_t scoHandle);
  void appendRequest(Request request);
  void sendToArbiterLocked();
  void processCompletedHciCommand(uint8_t status, uint16_t opcode);
  void onCommandTimeout();
  void handleConnectionComplete(uint8_t* event, uint32_t length);
  void handleSynchronousConnectionComplete(uint8_t* event, uint32_t length);
  void handleDisconnectionComplete(uint8_t* event, uint32_t length);
  void handleModeChange(uint8_t* event, uint32_t length);
  void handleWriteLinkPolicyComplete(const uint8_t* event, uint32_t length);
  static uint16_t opcodeOf(Command command);

  uint8_t mSniffOffloadEnabled = 0;
  BtArbiter& mArbiter;
  pw::sync::Mutex mRequestMutex;
  pw::sync::Mutex mStateMutex;
  HciCommandEncoder mEncoder;
  FixedSizeVector<Request, kMaxRequests> mRequests;
  FixedSizeVector<BtAddressConnectionHandle, kMaxLinks> mLinks;
  uint16_t mPendingPolicyHandle = kNoHandle;
  vek::chrono::SteadyTimer mCommandTimer;
  std::array<std::optional<ChreSniffManager>, kMaxLinks> mSniffManagers;
  WorkEnqueuer& mWorkEnqueuer;
};

}  // namespace chre
