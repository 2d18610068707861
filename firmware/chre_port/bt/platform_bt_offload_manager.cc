#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/platform_bt_offload_manager.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "chre/bt/ble_pal.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_thread/thread.h"

namespace chre {
namespace {

// The proxy's region: PSRAM on the device.
#if defined(VEK_MCU)
#define BT_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define BT_PSRAM_BSS
#endif
alignas(8)
    BT_PSRAM_BSS std::array<std::byte, PlatformBtOffloadManager::kProxyRegionBytes> gProxyRegion;
BT_PSRAM_BSS std::array<uint8_t, PlatformBtOffloadManager::kSnoopLogBytes> gSnoopLogPrimary;
BT_PSRAM_BSS std::array<uint8_t, PlatformBtOffloadManager::kSnoopLogBytes> gSnoopLogSecondary;

}  // namespace

namespace {
uint8_t gChreBleFilterSlots = kChreBleFilterSlots;
}  // namespace

uint8_t PlatformBtOffloadManager::chreBleFilterSlots() { return gChreBleFilterSlots; }
void PlatformBtOffloadManager::setChreBleFilterSlots(uint8_t slots) {
  gChreBleFilterSlots = std::min(slots, kMaxChreBleFilterSlots);
}

PlatformBtPersistentSettings& PlatformBtOffloadManager::persistentSettings() {
  static PlatformBtPersistentSettings settings;
  return settings;
}

PlatformBtOffloadManager::PlatformBtOffloadManager(BtBoard& board)
    : mUartDriver(board, mArbiter, mWorkEnqueuer, mBtDebugCollector, mDispatcher),
      mProxyBlockAllocator(gProxyRegion),
      mProxyHost(
          [this](pw::bluetooth::proxy::H4PacketWithHci&& packet) {
            mArbiter.handleProxyPacketToHost(std::move(packet));
          },
          [this](pw::bluetooth::proxy::H4PacketWithH4&& packet) {
            mArbiter.handleProxyPacketToController(std::move(packet));
          },
          kLeAclCreditsReserved, kBrEdrAclCreditsReserved, &mProxyAllocator),
      mHostClient(mArbiter, mUartDriver, mBtDebugCollector, persistentSettings()),
      mLogBufferManager(gSnoopLogPrimary.data(), gSnoopLogSecondary.data(), kSnoopLogBytes,
                        &mSnoopLogHostPath) {
  setLogBufferManager(&mLogBufferManager);
  mArbiter.setControllerSender(&mUartDriver);
  mBtDebugCollector.setBtControllerReceiver(&mArbiter);
  mArbiter.setProxyHost(mProxyHost);
  mArbiter.setSnoopLogHandler(PlatformBleBase::sBleCallbacks.handleBtSnoopLog);
  mLeScanner.registerWithArbiter();
  mScanMultiplexer.registerWithArbiter();
  mScanMultiplexer.setScanResyncCallback(
      [this](uint16_t opcode) { mLeScanner.onScanResyncRequired(opcode); });
  mRssiRead.registerWithArbiter();
  setBlePalProvider(&mBlePal);
  mLinkManager.registerWithArbiter();
  mUartDriver.setLinkActivityMonitor(&mLinkManager);
  // Nothing sets the safe-to-recover flag in this firmware, and no LE scan
  // can survive a reset: there is no scan to stop.
}

void PlatformBtOffloadManager::startThreads(const pw::thread::Options& rxOptions,
                                            const pw::thread::Options& workerOptions) {
  pw::thread::DetachedThread(rxOptions, [this] { mDispatcher.RunToCompletion(); });
  pw::thread::DetachedThread(workerOptions, [this] { mWorkEnqueuer.run(); });
}

void btInit(BtBoard& board, const pw::thread::Options& rxOptions,
            const pw::thread::Options& workerOptions, SendPacketToHostCallback&& sendToHost) {
  if (BtOffloadManagerSingleton::isInitialized()) return;
  BtOffloadManagerSingleton::init(board);
  PlatformBtOffloadManager& manager = BtOffloadManagerSingleton::get()->mPlatform;
  if (sendToHost != nullptr) manager.mHostClient.setSendPacketToHostCallback(std::move(sendToHost));
  manager.startThreads(rxOptions, workerOptions);
  PW_LOG_INFO("Bluetooth offload started");
}

PlatformBtOffloadManager* GetBtOffloadManager() {
  return BtOffloadManagerSingleton::isInitialized() ? &BtOffloadManagerSingleton::get()->mPlatform
                                                    : nullptr;
}

bool btIsInitialized() { return BtOffloadManagerSingleton::isInitialized(); }

pw::Status btEnqueueWork(void (*function)(void* data), void* data) {
  PlatformBtOffloadManager* manager = GetBtOffloadManager();
  if (manager == nullptr) return pw::Status::FailedPrecondition();
  return manager->mWorkEnqueuer.enqueueWork(function, data);
}

void btReportBqrError(ArbitratorErrorCode code, const char* message) {
  PlatformBtOffloadManager* manager = GetBtOffloadManager();
  if (manager != nullptr) manager->mBtDebugCollector.reportBqrError(code, message);
}

}  // namespace chre
