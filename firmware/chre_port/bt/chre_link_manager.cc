#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/chre_link_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "chre/bt/hci_utils.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {
namespace {

using vek::chrono::SteadyClock;
using Mode = ChreLinkManager::ChreSniffManager::Mode;

constexpr auto kIdleTime = std::chrono::seconds(1);
constexpr auto kCommandTimeout = std::chrono::seconds(2);
constexpr uint16_t kLinkPolicySniff = 1 << 2;
constexpr uint8_t kLinkTypeSco = 0x00;
constexpr uint8_t kLinkTypeAcl = 0x01;
constexpr uint8_t kModeActive = 0x00;
constexpr uint8_t kModeSniff = 0x02;
constexpr uint8_t kStatusUnacceptableParameters = 0x2A;
constexpr uint16_t kHandleMask = 0x0FFF;

// What the worker gets for a link: the manager and the handle.
struct LinkWork {
  ChreLinkManager* manager;
  uint16_t connectionHandle;
};
struct RequestWork {
  ChreLinkManager* manager;
  ChreLinkManager::Request request;
};

}  // namespace

// --- ChreSniffManager ---

ChreLinkManager::ChreSniffManager::ChreSniffManager(ChreLinkManager& owner,
                                                    uint16_t connectionHandle)
    : mOwner(owner),
      mConnectionHandle(connectionHandle),
      mIdleTimer([this](SteadyClock::time_point) {
        // The timer interrupt hands the expiry to the worker.
        const LinkWork work{&mOwner, mConnectionHandle};
        const pw::Status queued = mOwner.mWorkEnqueuer.enqueueWork(
            [](void* data) {
              const auto* w = static_cast<const LinkWork*>(data);
              std::lock_guard lock(w->manager->mStateMutex);
              ChreSniffManager* sniff = w->manager->findSniffManagerLocked(w->connectionHandle);
              if (sniff != nullptr) sniff->requestSniffMode();
            },
            &work, sizeof(work));
        if (!queued.ok()) PW_LOG_ERROR("Sniff idle expiry of 0x%04hx dropped", mConnectionHandle);
      }) {
  armIdleTimer();
}

ChreLinkManager::ChreSniffManager::~ChreSniffManager() {
  mIdleTimer.Cancel();
  if (mRequestActiveWhenDestroyed != 0) requestActiveMode();
}

void ChreLinkManager::ChreSniffManager::armIdleTimer() {
  mIdleTimer.InvokeAfter(SteadyClock::for_at_least(kIdleTime));
}

void ChreLinkManager::ChreSniffManager::requestSniffMode() {
  if (mMode == Mode::SNIFF_REQUESTED || mMode == Mode::SNIFF) return;
  mOwner.sendHciPacket({mConnectionHandle, Command::ENTER_SNIFF, mScoEnabled});
  mMode = Mode::SNIFF_REQUESTED;
}

void ChreLinkManager::ChreSniffManager::requestActiveMode() {
  mOwner.sendHciPacket({mConnectionHandle, Command::EXIT_SNIFF, mScoEnabled});
  mMode = Mode::ACTIVE_REQUESTED;
}

void ChreLinkManager::ChreSniffManager::handleActiveConnection() {
  if (mMode == Mode::SNIFF_REQUESTED || mMode == Mode::SNIFF) {
    requestActiveMode();
  } else {
    armIdleTimer();
  }
}

void ChreLinkManager::ChreSniffManager::setMode(Mode mode) {
  if (mode == mMode) return;
  mMode = mode;
  if (mode == Mode::SNIFF && mSsrUpdatePending != 0) {
    mOwner.sendHciPacket({mConnectionHandle, Command::SNIFF_SUBRATING, mScoEnabled});
    mSsrUpdatePending = 0;
  } else if (mode == Mode::ACTIVE) {
    armIdleTimer();
  }
}

void ChreLinkManager::ChreSniffManager::setScoState(bool enabled) {
  PW_LOG_INFO("Set SniffManager (connection_handle 0x%04hx) SCO enabled: %hhx", mConnectionHandle,
              static_cast<uint8_t>(enabled));
  mScoEnabled = enabled ? 1 : 0;
  if (mMode == Mode::SNIFF_REQUESTED || mMode == Mode::SNIFF) requestActiveMode();
  mSsrUpdatePending = 1;
  PW_LOG_INFO("setSsrUpdatePending (connection_handle: 0x%04hx). Update pending: %.hhx",
              mConnectionHandle, mSsrUpdatePending);
}

// --- ChreLinkManager ---

ChreLinkManager::ChreLinkManager(BtArbiter& arbiter, WorkEnqueuer& workEnqueuer)
    : mArbiter(arbiter),
      mCommandTimer([this](SteadyClock::time_point) {
        const pw::Status queued = mWorkEnqueuer.enqueueWork(
            [](void* data) { static_cast<ChreLinkManager*>(data)->onCommandTimeout(); }, this);
        if (!queued.ok()) PW_LOG_ERROR("Sniff command time-out dropped");
      }),
      mWorkEnqueuer(workEnqueuer) {}

ChreLinkManager::~ChreLinkManager() {
  mCommandTimer.Cancel();
  std::lock_guard lock(mStateMutex);
  for (auto& sniff : mSniffManagers) {
    if (sniff.has_value()) sniff->setRequestActiveModeWhenDestroyed(false);
    sniff.reset();
  }
}

void ChreLinkManager::registerWithArbiter() {
  mArbiter.registerBtHciClient(BtClientType::CHRE_SNIFF_MANAGER, this);
}

void ChreLinkManager::enableSniffOffload() {
  if (mSniffOffloadEnabled != 0) return;
  mSniffOffloadEnabled = 1;
  using EventType = BtArbiter::EventType;
  mArbiter.registerEventHandler(EventType::GENERIC, hci_event::kModeChange,
                                [this](uint8_t* e, uint32_t n) { handleModeChange(e, n); });
  mArbiter.registerEventHandler(EventType::GENERIC, hci_event::kSniffSubrating,
                                [](uint8_t*, uint32_t) {});
  mArbiter.registerEventHandler(EventType::GENERIC, hci_event::kConnectionComplete,
                                [this](uint8_t* e, uint32_t n) { handleConnectionComplete(e, n); });
  mArbiter.registerEventHandler(
      EventType::GENERIC, hci_event::kDisconnectionComplete,
      [this](uint8_t* e, uint32_t n) { handleDisconnectionComplete(e, n); });
  mArbiter.registerEventHandler(
      EventType::GENERIC, hci_event::kSynchronousConnectionComplete,
      [this](uint8_t* e, uint32_t n) { handleSynchronousConnectionComplete(e, n); });
  mArbiter.registerBtHciInterceptor(this);
}

void ChreLinkManager::MonitorRxActivity(H4PacketType type, const uint8_t* bytes, uint32_t length) {
  if (type != H4PacketType::kAcl || mSniffOffloadEnabled == 0 || length < 2) return;
  markActive(static_cast<uint16_t>((bytes[0] | (bytes[1] << 8)) & kHandleMask));
}

void ChreLinkManager::MonitorTxActivity(const uint8_t* h4Packet, uint32_t length) {
  if (length < 3 || h4Packet[0] != static_cast<uint8_t>(H4PacketType::kAcl) ||
      mSniffOffloadEnabled == 0) {
    return;
  }
  markActive(static_cast<uint16_t>((h4Packet[1] | (h4Packet[2] << 8)) & kHandleMask));
}

void ChreLinkManager::markActive(uint16_t connectionHandle) {
  std::lock_guard lock(mStateMutex);
  ChreSniffManager* sniff = findSniffManagerLocked(connectionHandle);
  if (sniff != nullptr) sniff->handleActiveConnection();
}

void ChreLinkManager::sendHciPacket(Request request) {
  const RequestWork work{this, request};
  const pw::Status queued = mWorkEnqueuer.enqueueWork(
      [](void* data) {
        const auto* w = static_cast<const RequestWork*>(data);
        w->manager->appendRequest(w->request);
      },
      &work, sizeof(work));
  if (!queued.ok()) PW_LOG_ERROR("Sniff request for 0x%04hx dropped", request.connectionHandle);
}

void ChreLinkManager::appendRequest(Request request) {
  std::lock_guard lock(mRequestMutex);
  if (mRequests.full()) {
    PW_LOG_ERROR("Sniff request queue full: request for 0x%04hx dropped", request.connectionHandle);
    return;
  }
  mRequests.push_back(request);
  if (mRequests.size() == 1) sendToArbiterLocked();
}

uint16_t ChreLinkManager::opcodeOf(Command command) {
  switch (command) {
    case Command::ENTER_SNIFF:
      return hci_opcode::kSniffMode;
    case Command::EXIT_SNIFF:
      return hci_opcode::kExitSniffMode;
    case Command::SNIFF_SUBRATING:
      return hci_opcode::kSniffSubrating;
  }
  return 0;
}

void ChreLinkManager::sendToArbiterLocked() {
  const Request& front = mRequests[0];
  H4Packet packet;
  switch (front.command) {
    case Command::ENTER_SNIFF:
      packet = mEncoder.encodeEnterSniffModeCommand(front.connectionHandle, front.scoEnabled != 0);
      break;
    case Command::EXIT_SNIFF:
      packet = mEncoder.encodeExitSniffModeCommand(front.connectionHandle);
      break;
    case Command::SNIFF_SUBRATING:
      packet = mEncoder.encodeSetSsrParamsCommand(front.connectionHandle, front.scoEnabled != 0);
      break;
    default:
      PW_LOG_ERROR(
          "Assert: sendToArbiterLocked(). Unknown command (%xhx) for connection handle: "
          "0x%04hx",
          static_cast<unsigned>(front.command), front.connectionHandle);
      PW_CHECK(false);
  }
  mArbiter.sendHciPacketToController(packet.data, static_cast<uint32_t>(packet.length), true,
                                     BtClientType::CHRE_SNIFF_MANAGER, false);
  mCommandTimer.InvokeAfter(SteadyClock::for_at_least(kCommandTimeout));
}

void ChreLinkManager::retrySend() {
  const H4Packet packet = mEncoder.getEncodedPacket();
  mArbiter.sendHciPacketToController(packet.data, static_cast<uint32_t>(packet.length), true,
                                     BtClientType::CHRE_SNIFF_MANAGER, true);
}

void ChreLinkManager::onCommandTimeout() {
  PW_LOG_ERROR("HCI command timeout detected");
  processCompletedHciCommand(kStatusTimeout, 0);
}

void ChreLinkManager::processCompletedHciCommand(uint8_t status, uint16_t opcode) {
  std::lock_guard stateLock(mStateMutex);
  std::lock_guard requestLock(mRequestMutex);
  if (mRequests.empty()) return;
  const Request front = mRequests[0];
  if (status != 0) {
    ChreSniffManager* sniff = findSniffManagerLocked(front.connectionHandle);
    if (sniff != nullptr) {
      // The link stays where it was; traffic or a Mode Change moves it on.
      if (sniff->mode() == Mode::SNIFF_REQUESTED) {
        sniff->restoreMode(Mode::ACTIVE);
      } else if (sniff->mode() == Mode::ACTIVE_REQUESTED) {
        sniff->restoreMode(Mode::SNIFF);
      }
    }
  }
  const uint16_t frontOpcode = opcodeOf(front.command);
  PW_CHECK(frontOpcode != 0, "requestOpCode != HciOpCode::INVALID");
  if (opcode != 0 && opcode != frontOpcode) return;
  mCommandTimer.Cancel();
  mArbiter.popRequestQueue(frontOpcode);
  mRequests.erase(0);
  if (!mRequests.empty()) sendToArbiterLocked();
}

bool ChreLinkManager::interceptCommand(const uint8_t* h4Packet, uint32_t length,
                                       BtClientType /*client*/) {
  if (mSniffOffloadEnabled == 0) return false;
  uint16_t opcode = 0;
  if (!getCommandOpCode(h4Packet, length, &opcode) ||
      opcode != hci_opcode::kWriteLinkPolicySettings) {
    return false;
  }
  HciWriteLinkPolicyCommand command;
  if (!convertHciWriteLinkPolicyCommandToChre(h4Packet, length, &command)) {
    PW_LOG_ERROR("Error decoding WriteLinkPolicyCommand");
    return false;
  }
  const uint16_t handle = command.connectionHandle & kHandleMask;
  std::lock_guard lock(mStateMutex);
  if ((command.linkPolicySettings & kLinkPolicySniff) != 0) {
    mPendingPolicyHandle = handle;
  } else {
    PW_LOG_INFO("Sniff disabled in WriteLinkPolicyCommand for connection 0x%04hx", handle);
    removeSniffManagerLocked(handle, true);
    mPendingPolicyHandle = kNoHandle;
  }
  return false;
}

bool ChreLinkManager::interceptCommandResponseEvent(const uint8_t* event, uint32_t length) {
  if (mSniffOffloadEnabled == 0 || length < 2) return false;
  if (event[0] == hci_event::kCommandStatus) {
    HciCommandStatusEvent status;
    if (!convertHciCommandStatusToChre(event, length, &status)) return false;
    if (status.opcode != hci_opcode::kSniffMode && status.opcode != hci_opcode::kExitSniffMode) {
      return false;
    }
    processCompletedHciCommand(status.status, status.opcode);
    return true;
  }
  if (event[0] != hci_event::kCommandComplete || length < 5) return false;
  const uint16_t opcode = static_cast<uint16_t>(event[3] | (event[4] << 8));
  if (opcode == hci_opcode::kSniffSubrating) {
    SniffSubratingCompleteEvent complete;
    if (!convertSniffSubratingCompleteEventToChre(event, length, &complete)) {
      PW_LOG_ERROR("Error decoding SniffSubratingCompleteEvent");
      processCompletedHciCommand(1, opcode);
      return true;
    }
    if (complete.header.status != 0) {
      PW_LOG_ERROR(
          "HCI_SNIFF_SUBRATING_COMMAND for connection handle 0x%04hx failed with status 0x%02hx",
          complete.connectionHandle, static_cast<uint16_t>(complete.header.status));
    }
    processCompletedHciCommand(complete.header.status, opcode);
    return true;
  }
  if (opcode == hci_opcode::kWriteLinkPolicySettings) handleWriteLinkPolicyComplete(event, length);
  return false;
}

void ChreLinkManager::handleWriteLinkPolicyComplete(const uint8_t* event, uint32_t length) {
  WriteLinkPolicyCompleteEvent complete;
  if (!convertWriteLinkPolicyCompleteEventToChre(event, length, &complete)) {
    PW_LOG_ERROR("Error decoding WriteLinkPolicyCompleteEvent");
    return;
  }
  const uint16_t handle = complete.connectionHandle & kHandleMask;
  std::lock_guard lock(mStateMutex);
  if (mPendingPolicyHandle == kNoHandle) return;
  if (mPendingPolicyHandle != handle) {
    PW_LOG_WARN(
        "HCI_WRITE_LINK_POLICY_COMPLETE_EVENT received for connection handle 0x%04hxwhile waiting "
        "for 0x%04hx",
        handle, mPendingPolicyHandle);
    return;
  }
  mPendingPolicyHandle = kNoHandle;
  if (complete.header.status != 0) {
    PW_LOG_ERROR(
        "HCI_WRITE_LINK_POLICY_COMMAND for connection handle 0x%04hx failed with status "
        "%hhx",
        handle, complete.header.status);
    return;
  }
  if (findSniffManagerLocked(handle) != nullptr) return;
  for (auto& slot : mSniffManagers) {
    if (slot.has_value()) continue;
    slot.emplace(*this, handle);
    for (const BtAddressConnectionHandle& link : mLinks) {
      if (link.aclHandle == handle && link.scoHandle != kNoHandle) slot->setScoState(true);
    }
    return;
  }
  PW_LOG_ERROR("No sniff manager free for connection 0x%04hx", handle);
}

ChreLinkManager::ChreSniffManager* ChreLinkManager::findSniffManagerLocked(
    uint16_t connectionHandle) {
  for (auto& sniff : mSniffManagers) {
    if (sniff.has_value() && sniff->connectionHandle() == connectionHandle) return &*sniff;
  }
  return nullptr;
}

void ChreLinkManager::removeSniffManagerLocked(uint16_t connectionHandle, bool requestActive) {
  for (auto& sniff : mSniffManagers) {
    if (sniff.has_value() && sniff->connectionHandle() == connectionHandle) {
      sniff->setRequestActiveModeWhenDestroyed(requestActive);
      sniff.reset();
    }
  }
}

ChreLinkManager::BtAddressConnectionHandle* ChreLinkManager::findLinkLocked(
    const uint8_t* address) {
  for (BtAddressConnectionHandle& link : mLinks) {
    if (std::memcmp(link.address, address, 6) == 0) return &link;
  }
  return nullptr;
}

void ChreLinkManager::updateScoHandleLocked(const uint8_t* address, uint16_t scoHandle) {
  BtAddressConnectionHandle* link = findLinkLocked(address);
  if (link == nullptr) {
    PW_LOG_ERROR("Error updating SCO handle 0x%04hx. BD_ADDR not found", scoHandle);
    return;
  }
  PW_LOG_INFO("Updating SCO handle to 0x%04hx for ACL connection 0x%04hx", scoHandle,
              link->aclHandle);
  link->scoHandle = scoHandle;
  ChreSniffManager* sniff = findSniffManagerLocked(link->aclHandle);
  if (sniff == nullptr) {
    PW_LOG_ERROR("Error updating SCO handle. SniffManager not found for ACL handle 0x%04hx",
                 link->aclHandle);
    return;
  }
  sniff->setScoState(true);
}

void ChreLinkManager::handleConnectionComplete(uint8_t* event, uint32_t length) {
  mArbiter.sendEventToHost(event, length);
  HciConnectionCompleteEvent complete;
  if (!convertConnectionCompleteEventToChre(event, length, &complete)) {
    PW_LOG_ERROR("Error decoding kHciConnectionCompleteEvent");
    return;
  }
  if (complete.status != 0) return;
  const uint16_t handle = complete.connectionHandle & kHandleMask;
  std::lock_guard lock(mStateMutex);
  if (complete.linkType == kLinkTypeSco) {
    updateScoHandleLocked(complete.address, handle);
  } else if (complete.linkType == kLinkTypeAcl) {
    if (findLinkLocked(complete.address) != nullptr) {
      PW_LOG_WARN("BT address already exists in mBtAddressConnectionHandles");
      return;
    }
    if (mLinks.full()) {
      PW_LOG_ERROR("Link table full: connection 0x%04hx not tracked", handle);
      return;
    }
    BtAddressConnectionHandle link{};
    std::memcpy(link.address, complete.address, 6);
    link.aclHandle = handle;
    link.scoHandle = kNoHandle;
    mLinks.push_back(link);
  }
}

void ChreLinkManager::handleSynchronousConnectionComplete(uint8_t* event, uint32_t length) {
  mArbiter.sendEventToHost(event, length);
  HciSynchronousConnectionCompleteEvent complete;
  if (!convertHciSynchronousConnectionCompleteEventToChre(event, length, &complete)) {
    PW_LOG_ERROR("Error decoding kHciSynchronousConnectionCompleteEvent");
    return;
  }
  if (complete.status != 0) {
    // No voice link came up: the ACL link keeps its sniff parameters.
    PW_LOG_ERROR(
        "HCI_SYNCHRONOUS_CONNECTION_COMPLETE_EVENT for connection handle 0x%04hx failed with "
        "status %x",
        complete.connectionHandle, static_cast<unsigned>(complete.status));
    return;
  }
  std::lock_guard lock(mStateMutex);
  updateScoHandleLocked(complete.address, complete.connectionHandle & kHandleMask);
}

void ChreLinkManager::handleDisconnectionComplete(uint8_t* event, uint32_t length) {
  mArbiter.sendEventToHost(event, length);
  HciDisconnectionCompleteEvent complete;
  if (!convertHciDisconnectionCompleteEventToChre(event, length, &complete)) {
    PW_LOG_ERROR("Error decoding kHciDisconnectionCompleteEvent");
    return;
  }
  if (complete.status != 0) return;
  const uint16_t handle = complete.connectionHandle & kHandleMask;
  std::lock_guard lock(mStateMutex);
  for (BtAddressConnectionHandle& link : mLinks) {
    if (link.scoHandle == handle) {
      PW_LOG_INFO("Resetting SCO handle for ACL connection 0x%04hx", link.aclHandle);
      link.scoHandle = kNoHandle;
      ChreSniffManager* sniff = findSniffManagerLocked(link.aclHandle);
      if (sniff != nullptr) sniff->setScoState(false);
      return;
    }
  }
  for (size_t i = 0; i < mLinks.size(); ++i) {
    if (mLinks[i].aclHandle == handle) {
      mLinks.erase(i);
      break;
    }
  }
  removeSniffManagerLocked(handle, false);
}

void ChreLinkManager::handleModeChange(uint8_t* event, uint32_t length) {
  HciModeChangeEvent change;
  if (!convertHciModeChangeEventToChre(event, length, &change)) {
    PW_LOG_ERROR("Error decoding kHciModeChangeEvent");
    return;
  }
  const uint16_t handle = change.connectionHandle & kHandleMask;
  if (change.status != 0 && change.status != kStatusUnacceptableParameters) {
    PW_LOG_ERROR(
        "HCI_Sniff_Mode or HCI_Exit_Sniff_Mode command for connection handle 0x%04hx "
        "failed with status 0x%hhx",
        handle, change.status);
  }
  std::lock_guard lock(mStateMutex);
  ChreSniffManager* sniff = findSniffManagerLocked(handle);
  if (sniff == nullptr) {
    PW_LOG_WARN("%s Error getting SniffManager for connection handle 0x%04hx", "handleModeChange",
                handle);
    return;
  }
  if (change.currentMode == kModeActive) {
    PW_LOG_INFO("%s: ACTIVE (connection_handle 0x%04hx interval: %d)", "handleModeChange", handle,
                change.interval);
    sniff->setMode(Mode::ACTIVE);
  } else if (change.currentMode == kModeSniff) {
    PW_LOG_INFO("%s: SNIFF  (connection_handle 0x%04hx interval: %d)", "handleModeChange", handle,
                change.interval);
    sniff->setMode(Mode::SNIFF);
  }
}

void ChreLinkManager::notifyReset() {
  mCommandTimer.Cancel();
  std::lock_guard stateLock(mStateMutex);
  for (auto& sniff : mSniffManagers) {
    if (sniff.has_value()) sniff->setRequestActiveModeWhenDestroyed(false);
    sniff.reset();
  }
  mPendingPolicyHandle = kNoHandle;
  mLinks.resize(0);
  std::lock_guard requestLock(mRequestMutex);
  mRequests.resize(0);
}

std::optional<ChreLinkManager::ChreSniffManager::Mode> ChreLinkManager::modeOf(
    uint16_t connectionHandle) {
  std::lock_guard lock(mStateMutex);
  ChreSniffManager* sniff = findSniffManagerLocked(connectionHandle);
  if (sniff == nullptr) return std::nullopt;
  return sniff->mode();
}

size_t ChreLinkManager::pendingRequests() {
  std::lock_guard lock(mRequestMutex);
  return mRequests.size();
}

}  // namespace chre
