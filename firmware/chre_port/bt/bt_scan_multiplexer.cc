#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/bt_scan_multiplexer.h"

#include <algorithm>
#include <cstring>

#include "chre/bt/hci_utils.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {
namespace {

// LE Set Extended Scan Parameters, as an H4 command: own address type,
// filter policy, scanning PHYs, then one entry per PHY (type, interval,
// window).
constexpr size_t kScanPhysOffset = 6;
constexpr size_t kFirstPhyOffset = 7;
constexpr size_t kPhyEntrySize = 5;
constexpr uint8_t kPhy1M = 0x01;
constexpr uint8_t kPhyCoded = 0x04;
constexpr uint8_t kActiveScan = 1;
// LE Set Extended Scan Enable: enable, filter duplicates, duration, period.
constexpr size_t kScanEnableLength = 4 + 6;
// LE Set Address Resolution Enable: one parameter byte.
constexpr size_t kAddressResolutionLength = 4 + 1;
// LE meta sub-event of extended advertising reports.
constexpr uint8_t kLeExtendedAdvertisingReport = 0x0D;
constexpr uint64_t kNsPerScanUnit = 625000;

uint16_t ReadLe16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

struct PhyEntries {
  bool hasOneM = false;
  bool hasCoded = false;
  HciCommandEncoder::ScanPhyData oneM{};
  HciCommandEncoder::ScanPhyData coded{};
};

// The PHY entries that lie inside the command; entries cut short are absent.
PhyEntries ReadPhyEntries(const uint8_t* h4, size_t length) {
  PhyEntries entries;
  if (length <= kScanPhysOffset) return entries;
  const uint8_t phys = h4[kScanPhysOffset];
  size_t at = kFirstPhyOffset;
  for (uint8_t phy : {kPhy1M, kPhyCoded}) {
    if ((phys & phy) == 0) continue;
    if (at + kPhyEntrySize > length) break;
    HciCommandEncoder::ScanPhyData data{h4[at], ReadLe16(h4 + at + 1), ReadLe16(h4 + at + 3)};
    if (phy == kPhy1M) {
      entries.hasOneM = true;
      entries.oneM = data;
    } else {
      entries.hasCoded = true;
      entries.coded = data;
    }
    at += kPhyEntrySize;
  }
  return entries;
}

}  // namespace

BtScanMultiplexer::BtScanMultiplexer(WorkEnqueuer& workEnqueuer, BtArbiter& arbiter,
                                     BtControllerSender& controller,
                                     BtScanClientSettings& hostSettings)
    : mWorkEnqueuer(workEnqueuer),
      mArbiter(arbiter),
      mController(controller),
      mHostSettings(hostSettings) {}

void BtScanMultiplexer::registerWithArbiter() {
  mArbiter.registerBtHciInterceptor(this);
  mArbiter.registerEventHandler(
      BtArbiter::EventType::LE_META, kLeExtendedAdvertisingReport,
      [this](uint8_t* event, uint32_t length) { handleAdvertisingReport(event, length); });
}

bool BtScanMultiplexer::interceptCommand(const uint8_t* h4Packet, uint32_t length,
                                         BtClientType client) {
  switch (client) {
    case BtClientType::HOST:
      return interceptHostCommand(h4Packet, length);
    case BtClientType::CHRE_LE_SCANNER:
      return interceptChreCommand(h4Packet, length);
    default:
      return false;
  }
}

bool BtScanMultiplexer::interceptHostCommand(const uint8_t* h4Packet, uint32_t length) {
  uint16_t opcode = 0;
  if (!getCommandOpCode(h4Packet, length, &opcode)) {
    PW_LOG_ERROR("Failed to get command opcode for host command");
    return false;
  }
  switch (opcode) {
    case hci_opcode::kLeSetRandomAddress:
    case hci_opcode::kLeClearFilterAcceptList:
    case hci_opcode::kLeAddDeviceToFilterAcceptList:
    case hci_opcode::kLeRemoveDeviceFromFilterAcceptList:
      if (mScanResyncCallback != nullptr) mScanResyncCallback(opcode);
      pauseHostCommand(h4Packet, length);
      return true;
    case hci_opcode::kLeSetAddressResolutionEnable:
      if (length < kAddressResolutionLength) return false;  // the controller refuses it
      if (h4Packet[4] != 0) {
        mScanningAllowed = 1;
        if (mScanResyncCallback != nullptr) mScanResyncCallback(opcode);
        sendToController(h4Packet, length);
      } else {
        mScanningAllowed = 0;
        pauseHostCommand(h4Packet, length);
      }
      return true;
    case hci_opcode::kLeSetExtendedScanEnable:
      if (length < kScanEnableLength) return false;
      handleScanEnableCommand(Party::HOST, h4Packet, length);
      return true;
    case hci_opcode::kLeSetExtendedScanParameters:
      setScanParameters(Party::HOST, h4Packet, length);
      return true;
    default:
      return false;
  }
}

bool BtScanMultiplexer::interceptChreCommand(const uint8_t* h4Packet, uint32_t length) {
  uint16_t opcode = 0;
  if (!getCommandOpCode(h4Packet, length, &opcode)) {
    PW_LOG_ERROR("Crash: Failed to get command opcode for CHRE command");
    PW_CHECK(false);
  }
  switch (opcode) {
    case hci_opcode::kLeSetExtendedScanEnable:
      PW_CHECK(length >= kScanEnableLength, "CHRE scan enable too short");
      handleScanEnableCommand(Party::CHRE, h4Packet, length);
      return true;
    case hci_opcode::kLeSetExtendedScanParameters:
      setScanParameters(Party::CHRE, h4Packet, length);
      return true;
    default:
      return false;
  }
}

void BtScanMultiplexer::handleScanEnableCommand(Party party, const uint8_t* h4Packet,
                                                uint32_t length) {
  const bool enable = h4Packet[4] != 0;
  if (!enable) {
    scanDisable(party, h4Packet, length);
    return;
  }
  const uint8_t filterDuplicates = h4Packet[5];
  const uint16_t duration = ReadLe16(h4Packet + 6);
  const uint16_t period = ReadLe16(h4Packet + 8);
  if (duration != 0 || period != 0 || filterDuplicates != 0) {
    if (party == Party::CHRE) {
      PW_LOG_ERROR("Assert: Scan duration=%hu period=%hu filterDuplicates=%hhx", duration, period,
                   filterDuplicates);
      PW_CHECK(false, "CHRE scan enable with duration, period or duplicate filter");
    }
    PW_LOG_ERROR(
        "Host scan enable refused: duration=%hu period=%hu filterDuplicates=%hhx are not "
        "supported while scans are shared",
        duration, period, filterDuplicates);
    sendSyntheticCommandComplete(hci_opcode::kLeSetExtendedScanEnable, kUnsupportedParameterValue);
    return;
  }
  scanEnable(party, h4Packet, length);
}

void BtScanMultiplexer::scanEnable(Party party, const uint8_t* h4Packet, uint32_t length) {
  enabledFlag(party) = 1;
  if (mScanningAllowed == 0) {
    sendSyntheticCommandComplete(hci_opcode::kLeSetExtendedScanEnable, 0);
    return;
  }
  if (enabledFlag(other(party)) != 0) {
    mergeScanParameters();
    startUpdateSequence();
    return;
  }
  if (mSource == sourceOf(party)) {
    sendToController(h4Packet, length);
    return;
  }
  setScanParametersSource(sourceOf(party), false, 0);
  startUpdateSequence();
}

void BtScanMultiplexer::scanDisable(Party party, const uint8_t* h4Packet, uint32_t length) {
  enabledFlag(party) = 0;
  if (mScanningAllowed == 0) {
    setScanParametersSource(ScanParametersSource::NONE, false, 0);
    sendSyntheticCommandComplete(hci_opcode::kLeSetExtendedScanEnable, 0);
    return;
  }
  if (enabledFlag(other(party)) != 0) {
    setScanParametersSource(sourceOf(other(party)), false, 0);
    startUpdateSequence();
    return;
  }
  setScanParametersSource(ScanParametersSource::NONE, false, 0);
  sendToController(h4Packet, length);
}

void BtScanMultiplexer::setScanParameters(Party party, const uint8_t* h4Packet, uint32_t length) {
  ScanParameters stored = parameters(party);
  const size_t kept = std::min<size_t>(length, stored.bytes->size());
  std::memcpy(stored.bytes->data(), h4Packet, kept);
  *stored.length = static_cast<uint8_t>(kept);
  if (mScanningAllowed == 0 || enabledFlag(other(party)) != 0) {
    sendSyntheticCommandComplete(hci_opcode::kLeSetExtendedScanParameters, 0);
    return;
  }
  setScanParametersSource(sourceOf(party), false, 0);
  sendToController(h4Packet, length);
}

BtScanMultiplexer::ScanParameters BtScanMultiplexer::parameters(Party party) {
  if (party == Party::HOST) {
    return {&mHostSettings.scanParameters, &mHostSettings.scanParametersLength};
  }
  return {&mChreScanParameters, &mChreScanParametersLength};
}

void BtScanMultiplexer::pauseHostCommand(const uint8_t* h4Packet, uint32_t length) {
  if (mChreScanEnabled == 0) {
    sendToController(h4Packet, length);
    return;
  }
  PW_CHECK(length <= mPausedCommand.size(), "host command longer than an HCI command");
  std::memcpy(mPausedCommand.data(), h4Packet, length);
  mPausedCommandLength = length;
  mState = MultiplexState::kSendPausedCommand;
  const H4Packet disable = mSequenceEncoder.encodeSetExtendedScanEnableCommand(false);
  sendToController(disable.data, disable.length);
}

void BtScanMultiplexer::mergeScanParameters() {
  const uint8_t* host = mHostSettings.scanParameters.data();
  const size_t hostLength = mHostSettings.scanParametersLength;
  const uint8_t* chre = mChreScanParameters.data();
  const size_t chreLength = mChreScanParametersLength;
  const uint32_t hostDuty = getOneMScanDutyCycleRatio(host, hostLength);
  const uint32_t chreDuty = getOneMScanDutyCycleRatio(chre, chreLength);
  const PhyEntries hostPhys = ReadPhyEntries(host, hostLength);
  const PhyEntries chrePhys = ReadPhyEntries(chre, chreLength);

  const bool hostWins = hostDuty >= chreDuty;
  const PhyEntries& winner = hostWins ? hostPhys : chrePhys;
  const PhyEntries& loser = hostWins ? chrePhys : hostPhys;
  HciCommandEncoder::ScanPhyData oneM{};
  bool hasOneM = false;
  for (const PhyEntries* entries : {&winner, &loser}) {
    if (entries->hasOneM) {
      oneM = {kActiveScan, entries->oneM.scanInterval, entries->oneM.scanWindow};
      hasOneM = true;
      break;
    }
  }
  const HciCommandEncoder::ScanPhyData* coded = hostPhys.hasCoded ? &hostPhys.coded : nullptr;
  if (!hasOneM && coded == nullptr) {
    // Neither party gave a PHY entry: scan on the 1M PHY with the
    // controller's own defaults rather than send an empty command.
    oneM = {kActiveScan, 0x0010, 0x0010};
    hasOneM = true;
  }
  mEncoder.encodeSetExtendedScanParametersCommand(hasOneM ? &oneM : nullptr, coded);

  const bool buffered = !hostWins && hostPhys.hasOneM;
  const uint64_t periodNs = buffered ? hostPhys.oneM.scanInterval * kNsPerScanUnit : 0;
  setScanParametersSource(ScanParametersSource::MERGED, buffered, periodNs);
}

void BtScanMultiplexer::setScanParametersSource(ScanParametersSource source, bool buffered,
                                                uint64_t periodNs) {
  mSource = source;
  // No event buffer is installed: the host's reports are never held back,
  // so only the request is kept (for the debug dump and tests).
  mBufferingPeriodNs = buffered ? periodNs : 0;
  mBuffering.store(buffered);
}

void BtScanMultiplexer::startUpdateSequence() {
  mState = MultiplexState::kDisableScan;
  runNextStep();
}

void BtScanMultiplexer::runNextStep() {
  switch (mState) {
    case MultiplexState::kDisableScan: {
      mState = MultiplexState::kWriteParameters;
      const H4Packet disable = mSequenceEncoder.encodeSetExtendedScanEnableCommand(false);
      sendToController(disable.data, disable.length);
      return;
    }
    case MultiplexState::kWriteParameters: {
      const uint8_t* active = nullptr;
      size_t activeLength = 0;
      switch (mSource) {
        case ScanParametersSource::MERGED: {
          const H4Packet merged = mEncoder.getEncodedPacket();
          active = merged.data;
          activeLength = merged.length;
          break;
        }
        case ScanParametersSource::HOST:
          active = mHostSettings.scanParameters.data();
          activeLength = mHostSettings.scanParametersLength;
          break;
        case ScanParametersSource::CHRE:
          active = mChreScanParameters.data();
          activeLength = mChreScanParametersLength;
          break;
        case ScanParametersSource::NONE:
          break;
      }
      PW_CHECK(active != nullptr, "(activeScanParameters.buffer) != nullptr");
      mState = MultiplexState::kEnableScan;
      if (activeLength == 0) {
        // The party never set parameters: the controller keeps its own.
        runNextStep();
        return;
      }
      sendToController(active, activeLength);
      return;
    }
    case MultiplexState::kEnableScan: {
      mState = MultiplexState::kIdle;
      const H4Packet enable = mSequenceEncoder.encodeSetExtendedScanEnableCommand(true);
      sendToController(enable.data, enable.length);
      return;
    }
    case MultiplexState::kSendPausedCommand: {
      mState = MultiplexState::kIdle;
      const size_t length = mPausedCommandLength;
      mPausedCommandLength = 0;
      sendToController(mPausedCommand.data(), length);
      return;
    }
    case MultiplexState::kIdle:
      break;
  }
  PW_LOG_ERROR("Invalid multiplex request state %hhu", static_cast<uint8_t>(mState));
}

bool BtScanMultiplexer::interceptCommandResponseEvent(const uint8_t*, uint32_t) {
  if (mState == MultiplexState::kIdle) return false;
  mWorkEnqueuer.checkAndEnqueueWork([this] { runNextStep(); });
  return true;
}

void BtScanMultiplexer::notifyReset() {
  mHostSettings.scanEnabled = 0;
  mChreScanEnabled = 0;
  mState = MultiplexState::kIdle;
  mSource = ScanParametersSource::NONE;
  mBuffering.store(false);
  mBufferingPeriodNs = 0;
  mPausedCommandLength = 0;
}

void BtScanMultiplexer::sendToController(const uint8_t* h4Packet, size_t length) {
  mController.sendH4HciPacketToController(h4Packet, static_cast<uint32_t>(length));
}

void BtScanMultiplexer::sendSyntheticCommandComplete(uint16_t opcode, uint8_t status) {
  struct Answer {
    BtScanMultiplexer* self;
    uint16_t opcode;
    uint8_t status;
  };
  const Answer answer{this, opcode, status};
  mWorkEnqueuer.checkAndEnqueueWork(
      [](void* data) {
        const Answer* a = static_cast<const Answer*>(data);
        uint8_t event[] = {hci_event::kCommandComplete,
                           4,
                           1,
                           static_cast<uint8_t>(a->opcode & 0xFF),
                           static_cast<uint8_t>(a->opcode >> 8),
                           a->status};
        a->self->mArbiter.onHciPacketReceivedFromController(H4PacketType::kEvent, event,
                                                            sizeof(event));
      },
      &answer, sizeof(answer));
}

void BtScanMultiplexer::handleAdvertisingReport(uint8_t* event, uint32_t length) {
  mArbiter.sendEventToHost(event, length);
}

}  // namespace chre
