#pragma once

// Builds every object of the Bluetooth offload as one static object, wires
// them together and starts the two Bluetooth threads: "BtRxTask" (priority
// 2, 8192 bytes) runs the task dispatcher of the UART driver, "BtWorker"
// (priority 2, 3072 bytes) the work queue of 50 items.
//
// Built here: debug collector, arbiter, dispatcher, UART driver with power
// control, proxy allocator (13000 bytes) and proxy host (2 LE credits
// reserved), debug event handler, test client and host client, the LE
// scanner with the scan multiplexer and the RSSI reader behind the BLE
// platform table, and the link manager (sniff offload, enabled by the
// host through the UART driver), GATT notifications and socket offload over
// the proxy.
//
// btInit builds it once, with the board's lines and the path to the host
// (the send-to-host callback of the firmware's Bluetooth offload service);
// the host link and the CHRE platform reach it through BtOffloadManager.
// The snoop log manager is built here too, over two static rings of
// kSnoopLogBytes with a path to the host that the host link fills in.

#include <array>
#include <cstddef>

#include "chre/bt/bt_arbiter.h"
#include "chre/bt/bt_board.h"
#include "chre/bt/bt_debug_collector.h"
#include "chre/bt/bt_debug_event_handler.h"
#include "chre/bt/bt_gatt.h"
#include "chre/bt/bt_host_client.h"
#include "chre/bt/bt_scan_multiplexer.h"
#include "chre/bt/bt_socket.h"
#include "chre/bt/bt_test_client.h"
#include "chre/bt/chre_le_scanner.h"
#include "chre/bt/chre_link_manager.h"
#include "chre/bt/chre_rssi_read.h"
#include "chre/bt/log_buffer.h"
#include "chre/bt/platform_bt_uart_driver.h"
#include "chre/target_platform/work_enqueuer.h"
#include "chre/util/singleton.h"
#include "pw_allocator/first_fit.h"
#include "pw_allocator/synchronized_allocator.h"
#include "pw_async2/dispatcher.h"
#include "pw_bluetooth_proxy/proxy_host.h"
#include "pw_sync/mutex.h"
#include "pw_thread/options.h"

namespace chre {

class PlatformBtOffloadManager {
 public:
  static constexpr size_t kWorkQueueItems = 50;
  static constexpr size_t kProxyRegionBytes = 13000;
  static constexpr uint16_t kLeAclCreditsReserved = 2;
  static constexpr uint16_t kBrEdrAclCreditsReserved = 0;

  explicit PlatformBtOffloadManager(BtBoard& board);

  // Starts "BtRxTask" (the dispatcher) and "BtWorker" (the work queue),
  // detached. Tests drive the dispatcher and the worker themselves instead.
  void startThreads(const pw::thread::Options& rxOptions, const pw::thread::Options& workerOptions);

  PwWorkEnqueuer<kWorkQueueItems> mWorkEnqueuer;
  BtDebugCollector mBtDebugCollector{mWorkEnqueuer};
  BtArbiter mArbiter{mWorkEnqueuer, mBtDebugCollector, persistentSettings().hciSettings};
  pw::async2::Dispatcher mDispatcher;
  PlatformBtUartDriver mUartDriver;
  pw::allocator::FirstFitAllocator mProxyBlockAllocator;
  pw::allocator::SynchronizedAllocator<pw::sync::Mutex> mProxyAllocator{mProxyBlockAllocator};
  pw::bluetooth::proxy::ProxyHost mProxyHost;
  BtDebugEventHandler mDebugEventHandler{mArbiter, mBtDebugCollector};
  BtChreTestClient mTestClient{mArbiter, mUartDriver};
  BtHostClient mHostClient;
  ChreLeScanner mLeScanner{mArbiter, persistentSettings().hciSettings, chreBleFilterSlots()};
  BtScanMultiplexer mScanMultiplexer{mWorkEnqueuer, mArbiter, mUartDriver,
                                     persistentSettings().hciSettings.scanClientSettings};
  ChreRssiRead mRssiRead{mArbiter};
  ChreBlePal mBlePal{mArbiter, mLeScanner, mRssiRead};
  ChreLinkManager mLinkManager{mArbiter, mWorkEnqueuer};
  BtGatt mGatt{mProxyHost};
  BtSocketManager mSocketManager{mProxyHost};

  // The snoop log rings (two of kSnoopLogBytes) and their path to the host:
  // the host link sets what is called when logs are ready and then fetches
  // them with mLogBufferManager.flushLogsToHost. The snoop switch that feeds
  // them stays off in this firmware.
  static constexpr size_t kSnoopLogBytes = 2048;
  class SnoopLogHostPath : public LogBufferHostPath {
   public:
    void onLogsReadyForHost() override {
      if (ready != nullptr) ready();
    }
    pw::Function<void()> ready;
  };
  SnoopLogHostPath mSnoopLogHostPath;
  LogBufferManager mLogBufferManager;

  // The settings kept for the life of the firmware (zero at start-up).
  static PlatformBtPersistentSettings& persistentSettings();

  // The controller filters the runtime's scanner uses: the build setting,
  // unless a test configuration of the host image set another count before
  // btInit.
  static uint8_t chreBleFilterSlots();
  static void setChreBleFilterSlots(uint8_t slots);
};

class BtOffloadManager {
 public:
  explicit BtOffloadManager(BtBoard& board) : mPlatform(board) {}
  PlatformBtOffloadManager mPlatform;
};

using BtOffloadManagerSingleton = Singleton<BtOffloadManager>;

// Builds the offload once (later calls do nothing), starts its threads and
// gives the host client its path to the host when `sendToHost` is set.
void btInit(BtBoard& board, const pw::thread::Options& rxOptions,
            const pw::thread::Options& workerOptions,
            SendPacketToHostCallback&& sendToHost = nullptr);
// The offload, or null before btInit.
PlatformBtOffloadManager* GetBtOffloadManager();

}  // namespace chre
