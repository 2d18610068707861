#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/chre_le_scanner.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "chre/bt/hci_utils.h"
#include "chre/common.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {
namespace {

// Start flow states; the stop flow uses 0, 1 and kStartScanDone.
enum : uint8_t {
  kDisableScan = 0,
  kDeleteSlots = 1,
  kAddFilterParameters = 2,
  kEnableFilterReports = 3,
  kWriteFilterContent = 4,
  kEnableApcf = 5,
  kWriteScanParameters = 6,
  kEnableScan = 7,
  kScanDone = 8,
};

constexpr uint8_t kActiveScan = 1;
// Byte offsets in the vendor capabilities' fields.
constexpr size_t kFilteringSupportOffset = 5;
constexpr size_t kMaxFilterOffset = 6;
// Command Status or Complete record bytes: code, length, ...
constexpr uint8_t kCommandStatusStatusOffset = 2;

}  // namespace

ChreLeScanner::ChreLeScanner(BtArbiter& arbiter, BtHciPersistentSettings& settings,
                             uint8_t filterSlots)
    : mArbiter(arbiter), mSettings(settings), mFilterSlots(filterSlots) {
  PW_CHECK(filterSlots <= kMaxChreBleFilterSlots, "too many CHRE filter slots");
}

void ChreLeScanner::registerWithArbiter() {
  mArbiter.registerBtHciClient(BtClientType::CHRE_LE_SCANNER, this);
  mArbiter.registerEventHandler(
      BtArbiter::EventType::VENDOR_SPECIFIC, kVendorAdvertisingReport,
      [this](uint8_t* event, uint32_t length) { handleAdvertisingEvent(event, length); });
}

void ChreLeScanner::openPal(const chrePalBleCallbacks* callbacks) {
  StatusReport status;
  {
    std::lock_guard lock(mMutex);
    if (mPalBleCallbacks != nullptr) {
      PW_LOG_ERROR("Assert: openPal() must be called exactly once");
      PW_CHECK(mPalBleCallbacks == nullptr, "mPalBleCallbacks == nullptr");
    }
    mPalBleCallbacks = callbacks;
    if (mStopAfterResetPending != 0) {
      mStopAfterResetPending = 0;
      sendStopScanCommandLocked(RequestType::STOP_SCAN_AFTER_LPP_RESET);
      continueStopFlowLocked(status);
    }
  }
  report(status);
}

uint32_t ChreLeScanner::getCapabilities() const {
  // Scanning with filters and batching by report delay.
  constexpr uint32_t kScan = 1 << 0;
  return mFilterSlots == 0 ? 0 : kScan;
}

uint32_t ChreLeScanner::getFilterCapabilities() const {
  constexpr uint32_t kRssi = 1 << 0;
  constexpr uint32_t kServiceData = 1 << 2;
  constexpr uint32_t kManufacturerData = 1 << 6;
  constexpr uint32_t kBroadcasterAddress = 1 << 7;
  return mFilterSlots == 0 ? 0 : (kRssi | kServiceData | kManufacturerData | kBroadcasterAddress);
}

bool ChreLeScanner::startScan(uint8_t mode, uint32_t /*reportDelayMs*/,
                              const chreBleScanFilterV1_9* filter) {
  StatusReport status;
  {
    std::lock_guard lock(mMutex);
    if (mScanDeferred != 0 || (mInProgressRequest != RequestType::NONE &&
                               mInProgressRequest != RequestType::CAPABILITIES &&
                               mInProgressRequest != RequestType::STOP_SCAN_AFTER_LPP_RESET)) {
      PW_LOG_ERROR("Assert: Start scan request sent to BLE PAL before previous request completes");
      PW_CHECK(false);
    }
    if (mFilterSlots == 0) {
      PW_LOG_ERROR("This system must reserve at least one filter for CHRE.");
      return false;
    }
    const size_t generic = filter != nullptr ? filter->genericFilterCount : 0;
    const size_t addresses = filter != nullptr ? filter->broadcasterAddressFilterCount : 0;
    if (generic + addresses > mFilterSlots) {
      PW_LOG_ERROR("Scan needs %u filters, %u reserved for CHRE",
                   static_cast<unsigned>(generic + addresses), static_cast<unsigned>(mFilterSlots));
      return false;
    }
    mFilters.resize(0);
    for (size_t i = 0; i < generic; ++i) {
      Filter f{};
      f.type = FilterType::AD_TYPE;
      f.generic = filter->genericFilters[i];
      mFilters.push_back(f);
    }
    for (size_t i = 0; i < addresses; ++i) {
      Filter f{};
      f.type = FilterType::BROADCASTER_ADDRESS;
      f.address = filter->broadcasterAddressFilters[i];
      mFilters.push_back(f);
    }
    mRssiThreshold = filter != nullptr ? filter->rssiThreshold : CHRE_BLE_RSSI_THRESHOLD_NONE;
    mScanMode = mode;
    if (mSettings.controllerFilterCount == 0 || mSettings.randomAddressSet == 0 ||
        mInProgressRequest != RequestType::NONE) {
      // Started when the controller's filters are known, the host has set
      // the random address and the running request ends.
      mScanDeferred = 1;
      if (mSettings.controllerFilterCount == 0 && mInProgressRequest == RequestType::NONE) {
        sendCapabilitiesRequestLocked();
      }
      return true;
    }
    sendStartScanCommandLocked();
    continueStartFlowLocked(status);
  }
  report(status);
  return true;
}

bool ChreLeScanner::stopScan() {
  StatusReport status;
  {
    std::lock_guard lock(mMutex);
    if (mInProgressRequest != RequestType::NONE &&
        mInProgressRequest != RequestType::CAPABILITIES) {
      PW_LOG_ERROR("Assert: Stop scan request sent to BLE PAL before previous request completes");
      PW_CHECK(false);
    }
    if (mScanDeferred != 0) {
      // The start never reached the controller: nothing to undo.
      mScanDeferred = 0;
      mFilters.resize(0);
      status = {true, false, CHRE_ERROR_NONE};
    } else if (mSettings.randomAddressSet != 0) {
      sendStopScanCommandLocked(RequestType::STOP_SCAN);
      continueStopFlowLocked(status);
    } else {
      mScanActive = 0;
      status = {true, false, CHRE_ERROR_NONE};
    }
  }
  report(status);
  return true;
}

void ChreLeScanner::stopScanAfterLppReset() {
  std::lock_guard lock(mMutex);
  if (mSettings.controllerFilterCount == 0) {
    PW_LOG_INFO("Stop scan LPP reset request made with no filters");
    return;
  }
  if (mSettings.randomAddressSet == 0) {
    PW_LOG_INFO("Stop scan LPP reset request made when random address reset");
    return;
  }
  if (mInProgressRequest != RequestType::NONE || mScanDeferred != 0) {
    PW_LOG_INFO(
        "Stop scan LPP reset request made during another request mInProgressRequest=%hhu "
        "mScanDeferred=%hhu",
        static_cast<uint8_t>(mInProgressRequest), mScanDeferred);
    return;
  }
  mStopAfterResetPending = 1;
}

void ChreLeScanner::onScanResyncRequired(uint16_t opcode) {
  StatusReport status;
  bool resync = false;
  {
    std::lock_guard lock(mMutex);
    if (opcode == hci_opcode::kLeSetRandomAddress) {
      mSettings.randomAddressSet = 1;
      if (mScanDeferred != 0 && mInProgressRequest == RequestType::NONE &&
          mSettings.controllerFilterCount != 0) {
        PW_LOG_INFO("[ChreLeScanner] Sending deferred start scan request.");
        mScanDeferred = 0;
        sendStartScanCommandLocked();
        continueStartFlowLocked(status);
      }
    }
    resync = mSettings.randomAddressSet != 0 && mScanActive != 0;
  }
  report(status);
  if (resync && mPalBleCallbacks != nullptr && mPalBleCallbacks->requestStateResync != nullptr) {
    mPalBleCallbacks->requestStateResync();
  }
}

void ChreLeScanner::handleAdvertisingEvent(uint8_t* event, uint32_t length) {
  chreBleAdvertisementEvent* converted = nullptr;
  {
    std::lock_guard lock(mMutex);
    if (mScanActive == 0) return;
    converted =
        static_cast<chreBleAdvertisementEvent*>(std::calloc(1, sizeof(chreBleAdvertisementEvent)));
    if (converted == nullptr) {
      PW_LOG_ERROR("Out of memory at line %d", __LINE__);
      return;
    }
    if (!convertLeExtendedAdvertisingReportEventToChre(event, length, converted)) {
      freeAdvertisementEvent(converted);
      return;
    }
  }
  if (mPalBleCallbacks != nullptr && mPalBleCallbacks->advertisingEventCallback != nullptr) {
    mPalBleCallbacks->advertisingEventCallback(converted);
  } else {
    freeAdvertisementEvent(converted);
  }
}

void ChreLeScanner::freeAdvertisementEvent(chreBleAdvertisementEvent* event) {
  if (event == nullptr) return;
  ::chre::freeAdvertisementEvent(event);
  std::free(event);
}

void ChreLeScanner::notifyReset() {
  StatusReport status;
  {
    std::lock_guard lock(mMutex);
    mSettings.randomAddressSet = 0;
    mScanActive = 0;
    mScanDeferred = 0;
    if (mInProgressRequest == RequestType::STOP_SCAN) {
      status = {true, false, CHRE_ERROR_NONE};
    } else if (mInProgressRequest != RequestType::NONE) {
      status = {true, false, CHRE_ERROR_FUNCTION_DISABLED};
    }
    mInProgressRequest = RequestType::NONE;
  }
  report(status);
}

void ChreLeScanner::retrySend() {
  const H4Packet packet = mEncoder.getEncodedPacket();
  mArbiter.sendHciPacketToController(packet.data, static_cast<uint32_t>(packet.length), true,
                                     BtClientType::CHRE_LE_SCANNER, true);
}

void ChreLeScanner::handleHciCommandResponse(uint8_t* event, uint32_t length) {
  if (mSending.load()) {
    // The arbiter refused the command being sent: sendLocked sees FAILED.
    return;
  }
  StatusReport status;
  {
    std::lock_guard lock(mMutex);
    if (length > kCommandStatusStatusOffset && event[0] == hci_event::kCommandStatus) {
      PW_LOG_ERROR("Received HCI Command error %hhx for request type %hhu next state %hhu",
                   event[kCommandStatusStatusOffset], static_cast<uint8_t>(mInProgressRequest),
                   mNextState);
      sendScanStatusResponseLocked(CHRE_ERROR_INVALID_ARGUMENT, status);
    } else {
      HciCommandCompleteEventWithStatus complete;
      if (!convertHciCommandCompleteWithStatusToChre(event, length, &complete)) {
        PW_LOG_ERROR("Unexpected HCI response sent to ChreLeScanner");
        return;
      }
      PW_LOG_DEBUG("HCI Command Complete for OpCode %hx status=%hhx nextState=%hhu",
                   complete.header.opcode, complete.status, mNextState);
      if (complete.status != 0) {
        PW_LOG_ERROR("Received HCI Command error %hhx for request type %hhu next state %hhu",
                     complete.status, static_cast<uint8_t>(mInProgressRequest), mNextState);
        sendScanStatusResponseLocked(CHRE_ERROR_INVALID_ARGUMENT, status);
      } else {
        switch (mInProgressRequest) {
          case RequestType::STOP_SCAN_AFTER_ERROR:
          case RequestType::STOP_SCAN:
          case RequestType::STOP_SCAN_AFTER_LPP_RESET:
            continueStopFlowLocked(status);
            break;
          case RequestType::CAPABILITIES:
            handleCapabilitiesLocked(event, length, status);
            break;
          case RequestType::START_SCAN:
            continueStartFlowLocked(status);
            break;
          case RequestType::NONE:
            PW_LOG_ERROR("Got event for invalid request type");
            break;
        }
      }
    }
  }
  report(status);
}

void ChreLeScanner::sendCapabilitiesRequestLocked() {
  mInProgressRequest = RequestType::CAPABILITIES;
  StatusReport ignored;
  sendLocked(mEncoder.encodeLeGetVendorCapabilitiesCommand(), ignored);
}

void ChreLeScanner::handleCapabilitiesLocked(uint8_t* event, uint32_t length,
                                             StatusReport& status) {
  HciVendorCapabilitiesEvent capabilities;
  if (!convertHciVendorCapabilitiesToChre(event, length, &capabilities)) {
    PW_LOG_ERROR("Assert: Unable to convert vendor capabilities response");
    PW_CHECK(false);
  }
  const uint8_t filteringSupport = capabilities.capabilities[kFilteringSupportOffset];
  const uint8_t maxFilter = capabilities.capabilities[kMaxFilterOffset];
  PW_LOG_INFO("BLE VSC Response filterSupport=%hhu numFilters=%hhu", filteringSupport, maxFilter);
  if (!(filteringSupport != 0 && maxFilter > 0)) {
    PW_LOG_ERROR("Assert: BLE scan filters are not supported");
    PW_CHECK(false, "event.filteringSupport && event.maxFilter > 0");
  }
  mSettings.controllerFilterCount = maxFilter;
  mInProgressRequest = RequestType::NONE;
  if (mScanDeferred != 0 && mSettings.randomAddressSet != 0) {
    mScanDeferred = 0;
    sendStartScanCommandLocked();
    continueStartFlowLocked(status);
  }
}

void ChreLeScanner::beginRequestLocked(RequestType request, uint8_t firstState) {
  mFilterIndex = 0;
  mCurrentFilterType = FilterType::NONE;
  mInProgressRequest = request;
  mNextState = firstState;
}

void ChreLeScanner::sendStartScanCommandLocked() {
  beginRequestLocked(RequestType::START_SCAN, mScanActive != 0 ? kDisableScan : kDeleteSlots);
}

void ChreLeScanner::sendStopScanCommandLocked(RequestType request) {
  beginRequestLocked(request, kDisableScan);
}

bool ChreLeScanner::continueCleanupLocked(uint8_t stateAfter, StatusReport& status) {
  switch (mNextState) {
    case kDisableScan:
      mNextState = kDeleteSlots;
      sendLocked(mEncoder.encodeSetExtendedScanEnableCommand(false), status);
      return true;
    case kDeleteSlots:
      mScanActive = 0;
      if (mFilterIndex < mFilterSlots) {
        const uint8_t index = controllerIndex(mFilterIndex++);
        sendLocked(mEncoder.encodeApcfSetFilteringParametersCommand(false, index, 0, 0), status);
        return true;
      }
      mFilterIndex = 0;
      mNextState = stateAfter;
      return false;
    default:
      return false;
  }
}

void ChreLeScanner::continueStartFlowLocked(StatusReport& status) {
  using pw::bluetooth::vendor::android_hci::ApcfSubOpcode;
  if (continueCleanupLocked(kAddFilterParameters, status)) return;
  for (;;) {
    switch (mNextState) {
      case kAddFilterParameters:
        if (mFilterIndex < mFilters.size()) {
          const Filter& filter = mFilters[mFilterIndex];
          mCurrentFilterType = filter.type;
          const uint16_t feature = filter.type == FilterType::AD_TYPE
                                       ? kApcfFeatureAdType
                                       : kApcfFeatureBroadcasterAddress;
          sendLocked(mEncoder.encodeApcfSetFilteringParametersCommand(
                         true, controllerIndex(mFilterIndex++), feature, mRssiThreshold),
                     status);
          return;
        }
        mFilterIndex = 0;
        mNextState = kEnableFilterReports;
        continue;
      case kEnableFilterReports:
        if (mFilterIndex < mFilters.size()) {
          sendLocked(mEncoder.encodeApcfEnableVseScanReportCommand(controllerIndex(mFilterIndex++)),
                     status);
          return;
        }
        mFilterIndex = 0;
        mNextState = kWriteFilterContent;
        continue;
      case kWriteFilterContent:
        if (mFilterIndex < mFilters.size()) {
          const Filter& filter = mFilters[mFilterIndex];
          const uint8_t index = controllerIndex(mFilterIndex++);
          mCurrentFilterType = filter.type;
          sendLocked(filter.type == FilterType::AD_TYPE
                         ? mEncoder.encodeApcfAdTypeCommand(index, filter.generic)
                         : mEncoder.encodeApcfBroadcasterAddressCommand(
                               index, filter.address.broadcasterAddress),
                     status);
          return;
        }
        mFilterIndex = 0;
        mNextState = kEnableApcf;
        continue;
      case kEnableApcf:
        mNextState = kWriteScanParameters;
        sendLocked(mEncoder.encodeApcfEnableCommand(true), status);
        return;
      case kWriteScanParameters: {
        HciCommandEncoder::ScanPhyData oneM{kActiveScan, 0, 0};
        for (const ModeParameters& parameters : kModeParameters) {
          if (parameters.mode == mScanMode) {
            oneM.scanInterval = parameters.interval;
            oneM.scanWindow = parameters.window;
          }
        }
        mNextState = kEnableScan;
        sendLocked(mEncoder.encodeSetExtendedScanParametersCommand(&oneM, nullptr), status);
        return;
      }
      case kEnableScan:
        mNextState = kScanDone;
        sendLocked(mEncoder.encodeSetExtendedScanEnableCommand(true), status);
        return;
      case kScanDone:
        mScanActive = 1;
        sendScanStatusResponseLocked(CHRE_ERROR_NONE, status);
        return;
      default:
        PW_LOG_ERROR("UNKNOWN START SCAN STATE");
        sendScanStatusResponseLocked(CHRE_ERROR, status);
        return;
    }
  }
}

void ChreLeScanner::continueStopFlowLocked(StatusReport& status) {
  if (continueCleanupLocked(kScanDone, status)) return;
  switch (mNextState) {
    case kScanDone:
      sendScanStatusResponseLocked(CHRE_ERROR_NONE, status);
      return;
    default:
      PW_LOG_ERROR("UNKNOWN STOP SCAN STATE");
      sendScanStatusResponseLocked(CHRE_ERROR, status);
      return;
  }
}

void ChreLeScanner::sendLocked(const H4Packet& packet, StatusReport& status) {
  if (packet.empty()) {
    sendScanStatusResponseLocked(CHRE_ERROR, status);
    return;
  }
  mSending.store(true);
  const BtArbiter::HciStatus sent =
      mArbiter.sendHciPacketToController(packet.data, static_cast<uint32_t>(packet.length), true,
                                         BtClientType::CHRE_LE_SCANNER, false);
  mSending.store(false);
  if (sent == BtArbiter::HciStatus::FAILED) {
    PW_LOG_ERROR("Scanner command refused by the arbiter");
    // A refused stop cannot clean up through the controller: report it.
    if (mInProgressRequest == RequestType::START_SCAN) {
      mInProgressRequest = RequestType::STOP_SCAN_AFTER_ERROR;
    }
    sendScanStatusResponseLocked(CHRE_ERROR, status);
  }
}

void ChreLeScanner::sendScanStatusResponseLocked(uint8_t error, StatusReport& status) {
  if (error != CHRE_ERROR_NONE && mInProgressRequest == RequestType::START_SCAN) {
    mInProgressRequest = RequestType::STOP_SCAN_AFTER_ERROR;
    mFilterIndex = 0;
    mNextState = kDisableScan;
    continueStopFlowLocked(status);
    return;
  }
  const RequestType finished = mInProgressRequest;
  mInProgressRequest = RequestType::NONE;
  if (finished == RequestType::STOP_SCAN_AFTER_LPP_RESET) {
    if (mScanDeferred != 0 && mSettings.randomAddressSet != 0 &&
        mSettings.controllerFilterCount != 0) {
      mScanDeferred = 0;
      sendStartScanCommandLocked();
      continueStartFlowLocked(status);
    }
    return;
  }
  if (finished == RequestType::CAPABILITIES) mScanDeferred = 0;
  mFilters.resize(0);
  status.pending = true;
  status.enabled = finished == RequestType::START_SCAN && error == CHRE_ERROR_NONE;
  status.error = finished == RequestType::STOP_SCAN_AFTER_ERROR
                     ? static_cast<uint8_t>(CHRE_ERROR_INVALID_ARGUMENT)
                     : error;
}

void ChreLeScanner::report(const StatusReport& status) {
  if (!status.pending) return;
  if (mPalBleCallbacks != nullptr && mPalBleCallbacks->scanStatusChangeCallback != nullptr) {
    mPalBleCallbacks->scanStatusChangeCallback(status.enabled, status.error);
  }
}

}  // namespace chre
