#pragma once

// Sensor interrupts: up to 32 framework interrupt ids bound to the board's
// digital interrupt lines. Every edge is timestamped in interrupt context
// and handed to the driver at once or on the driver's worker.

#include <atomic>
#include <cstdint>

#include "pw_digital_io/digital_io.h"
#include "vud/vud_err.h"
#include "vud/vud_stat.h"
#include "vud/vud_time.h"

namespace vud {

class VudWorker;

enum VudIntrTriggerType : uint8_t {
  kVudIntrTriggerRisingEdge = 2,   // the activating edge
  kVudIntrTriggerFallingEdge = 3,  // the deactivating edge
  kVudIntrTriggerBothEdges = 4,
};

// A row of "intr_stat".
struct VudIntrStat {
  uint32_t intr_id;
  std::atomic<uint64_t> intr_count;
  std::atomic<uint64_t> error_count;
  std::atomic<uint64_t> ts_approx_count;
  std::atomic<uint64_t> ts_error_count;
};

// The row of "intr_mgr_stat".
struct VudIntrMgrStat {
  std::atomic<uint64_t> intr_count;
  std::atomic<uint64_t> error_count;
  std::atomic<uint64_t> spurious_count;
  std::atomic<uint64_t> ts_approx_count;
  std::atomic<uint64_t> ts_error_count;
};

extern const VudStatRecDesc kVudIntrStatDesc;
extern const VudStatRecDesc kVudIntrMgrStatDesc;

class VudIntrMgr {
 public:
  static constexpr uint32_t kMaxIntrIds = 32;
  using Handler = void (*)(void* ctx, const VudTimestamp& timestamp);

  // Board set-up, before Init.
  static VudErr ConfigurIntrPin(uint8_t id, pw::digital_io::DigitalInterrupt* line);

  static VudErr Init();
  static void Deinit();

  // Registers `handler` for interrupt `id`, run in interrupt context or, with
  // a worker, on that worker. Registering an id again replaces its handler.
  static VudErr RegisterInterrupt(uint32_t id, VudIntrTriggerType trigger, Handler handler,
                                  void* ctx, void** handle, VudWorker* worker);
  // `unused` is not used on this platform.
  static VudErr RegisterInterrupt(uint32_t id, uint32_t unused, VudIntrTriggerType trigger,
                                  Handler handler, void* ctx, void** handle, VudWorker* worker);
  static void UnregisterInterrupt(void* handle);

  static const VudIntrMgrStat& stat();
  // The statistics of interrupt `id` (null for ids of 32 and more).
  static const VudIntrStat* intr_stat(uint32_t id);
};

// The GPIO manager has nothing to manage on this board.
class VudGpioMgr {
 public:
  static VudErr Init();
  static void Deinit();
  static VudGpioMgr* Instance();
};

}  // namespace vud
