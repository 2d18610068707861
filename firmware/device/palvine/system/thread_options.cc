/*
 * Gives the firmware's threads their fixed creation settings: a name, a FreeRTOS priority and a
 * statically allocated stack. Each accessor wraps its own stack array in a function-local
 * StaticContext, builds an Options that points at that context, and returns the same reference on
 * every call. Both are built on the first call, so an accessor also works when called from another
 * file's static initialiser. A context holds the state of one task, so two threads must not run at
 * once from the same accessor. ThreadTable lists the accessors so that a caller can walk them all.
 */
#include "vek/device/palvine/thread_options.h"

#include "FreeRTOS.h"

// Stacks live in DTCM; the init task's in PSRAM. On the host the sections
// do not exist and the arrays are ordinary statics.
#if defined(VEK_MCU)
#define VEK_DTCM_BSS __attribute__((section(".dtcm_bss")))
// The attribute only names a section; it is the linker script that has to map that name to PSRAM.
#define VEK_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define VEK_DTCM_BSS
#define VEK_PSRAM_BSS
#endif

namespace vek::device::palvine::system {
namespace {

using pw::thread::freertos::Options;
using pw::thread::freertos::StaticContext;

// Sizes are written in bytes and divided by the size of a FreeRTOS stack word, so the byte budget
// is the same on every port: 8192 bytes are 2048 words where StackType_t has 4 bytes and 1024
// where it has 8. The division truncates, so keep sizes a multiple of the word. The 8-byte
// alignment matches what the Arm procedure call standard asks of a stack pointer.
alignas(8) VEK_PSRAM_BSS StackType_t init_task_stack[8192 / sizeof(StackType_t)];
// The DTCM stacks from here down add up to 128256 bytes, so enlarging one of them takes room from
// whatever else is placed in DTCM.
alignas(8) VEK_DTCM_BSS StackType_t ap_service_task_stack[2048 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t ap_log_stack[1536 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t audio_task_stack[2048 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t pmic_stack[1536 / sizeof(StackType_t)];
// By far the largest stack here, about a quarter of all the DTCM the stacks take; the next largest
// is chre_stack with 10240 bytes.
alignas(8) VEK_DTCM_BSS StackType_t render_task_stack[32768 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t display_task_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t service_task_stack[4096 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t rsb_touch_task_stack[2048 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t rsb_reader_stack[2048 / sizeof(StackType_t)];
// Only 256 words where StackType_t has 4 bytes, so a large local buffer or text formatting in this
// thread would soon use it up.
alignas(8) VEK_DTCM_BSS StackType_t debug_uart_read_stack[1024 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t debug_log_stack[1536 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t korrima_main_task_stack[2048 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t korrima_proxy_stack[2048 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t adsp_stack[2048 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t sensor_proxy_stack[3072 / sizeof(StackType_t)];
// The local GNSS engine's requests wait on the DSP; their stack is not hot.
alignas(8) VEK_PSRAM_BSS StackType_t location_engine_stack[2048 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t chre_stack[10240 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t chre_vud_worker_stack[3072 / sizeof(StackType_t)];
// The smallest stack, 192 words of 4 bytes. FreeRTOS also saves a task's registers on its own
// stack at a context switch, so the code that runs here has less than the full 768 bytes.
alignas(8) VEK_DTCM_BSS StackType_t chre_timer_worker_stack[768 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t vud_default_worker_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t vud_test_worker_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t afe_worker_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t imu_worker_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t low_latency_worker_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t default_sensor_worker_stack[3072 / sizeof(StackType_t)];
alignas(8)
    VEK_DTCM_BSS StackType_t sensor_sample_processing_worker_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t algo_worker_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t fused_sensor_worker_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t low_priority_worker_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t vsc_stack[3072 / sizeof(StackType_t)];
// As large as the init task's stack but in DTCM, and more than twice the 3072 bytes of the
// Bluetooth worker.
alignas(8) VEK_DTCM_BSS StackType_t bt_rx_task_stack[8192 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t bt_worker_stack[3072 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t ml_background_stack[2048 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t ml_low_latency_stack[2048 / sizeof(StackType_t)];
alignas(8) VEK_DTCM_BSS StackType_t ml_high_latency_stack[2048 / sizeof(StackType_t)];

}  // namespace

// If this task starts a thread with a priority above 2, a preemptive scheduler switches to that
// thread at once. Whatever the new thread uses therefore has to be set up before it is started.
const Options& InitTaskThreadOptions() {
  // Declared before the options because they keep a pointer to it, and static because the task's
  // control block lives inside it for as long as the task runs. The same holds for the other
  // accessors.
  static StaticContext context{pw::span<StackType_t>(init_task_stack)};
  // With a static context the stack depth comes from the span handed to that context;
  // set_stack_size counts only for contexts allocated dynamically. To resize a thread's stack,
  // change its array, not kOptionsStackSizeWords, which all the accessors share.
  static const Options options = Options()
                                     .set_name("init_task")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Priority 7 lets it preempt the sensor workers at 5 and 6, while the threads at 8 can still
// preempt it.
const Options& ApTaskThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(ap_service_task_stack)};
  static const Options options = Options()
                                     .set_name("ap_service_task")
                                     .set_priority(7)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Priority 4, shared with debug_log: logging runs ahead of the threads at 1 and 2 but gives way to
// everything from 5 to 8, so log output can lag while those are busy.
const Options& ApLogThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(ap_log_stack)};
  static const Options options = Options()
                                     .set_name("ap_log")
                                     .set_priority(4)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// 8 is the highest priority used here, and seven threads share it. One of them that loops without
// blocking starves every thread below. FreeRTOS priorities end at configMAX_PRIORITIES - 1, so
// that setting has to be at least 9.
const Options& AudioTaskThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(audio_task_stack)};
  static const Options options = Options()
                                     .set_name("audio_task")
                                     .set_priority(8)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Priority 2 is the most crowded level, with 16 threads. Waking one of them does not preempt
// another that is running; they take turns only when the running one blocks or yields, or by time
// slice if that is enabled.
const Options& PmicThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(pmic_stack)};
  static const Options options = Options()
                                     .set_name("Pmic")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// At 2, audio, touch and sensor work can interrupt a frame. A long frame in turn holds back the
// threads at 1 and, without time slicing, the others at 2 as well.
const Options& RenderTaskThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(render_task_stack)};
  static const Options options = Options()
                                     .set_name("render_task")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Same priority as render_task, so neither preempts the other when one hands work over; the
// receiver runs once the sender blocks or its time slice ends.
const Options& DisplayTaskThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(display_task_stack)};
  static const Options options = Options()
                                     .set_name("display_task")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

const Options& ServiceTaskThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(service_task_stack)};
  static const Options options = Options()
                                     .set_name("service_task")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// At 8 it preempts render_task and display_task, so touch handling does not wait for a frame to
// finish.
const Options& RsbTouchTaskThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(rsb_touch_task_stack)};
  static const Options options = Options()
                                     .set_name("rsb_touch_task")
                                     .set_priority(8)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Level with rsb_touch_task, so a wake-up from one to the other does not switch tasks by itself.
const Options& RsbReaderTaskThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(rsb_reader_stack)};
  static const Options options = Options()
                                     .set_name("rsb_reader")
                                     .set_priority(8)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Runs at 2, below debug_log at 4, so pending log output goes ahead of reading input.
const Options& DebugUartReadThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(debug_uart_read_stack)};
  static const Options options = Options()
                                     .set_name("debug_uart_read")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Task listings show "debug_log", the name given here, not the accessor's name; the stack array
// follows the task name as well.
const Options& DebugUartLogThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(debug_log_stack)};
  static const Options options = Options()
                                     .set_name("debug_log")
                                     .set_priority(4)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// One level above korrima_proxy, so it can interrupt the proxy at any point. State the two share
// needs a lock or a queue.
const Options& ApKorrimaThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(korrima_main_task_stack)};
  static const Options options = Options()
                                     .set_name("korrima_main_task")
                                     .set_priority(8)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

const Options& ApKorrimaProxyThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(korrima_proxy_stack)};
  static const Options options = Options()
                                     .set_name("korrima_proxy")
                                     .set_priority(7)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// At the top level, while the "Sensor Proxy" thread is at the bottom one; the two are scheduled
// very differently and should not be assumed to progress together.
const Options& AdspServiceThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(adsp_stack)};
  static const Options options = Options()
                                     .set_name("adsp")
                                     .set_priority(8)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Priority 1, shared with VudDefaultWorker and MlBackground, leaves only FreeRTOS's idle task at 0
// below it. It runs when nothing higher is ready. A higher thread that waits for its result also
// waits for everything in between, since FreeRTOS lends priority only through a mutex.
const Options& AdspSensorProxyThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(sensor_proxy_stack)};
  static const Options options = Options()
                                     .set_name("Sensor Proxy")
                                     .set_priority(1)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

const Options& LocationEngineThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(location_engine_stack)};
  static const Options options = Options()
                                     .set_name("location_engine")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Runs at the same priority as ChreVudWorker but well below ChreTimerWorker at 8.
const Options& ChreTaskThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(chre_stack)};
  static const Options options = Options()
                                     .set_name("CHRE")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

const Options& ChreVudWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(chre_vud_worker_stack)};
  static const Options options = Options()
                                     .set_name("ChreVudWorker")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// At 8 it preempts the CHRE task at 2 in the middle of whatever that is doing, so timers are
// served on time but data shared with that task needs protection. Keep the work done here short:
// it delays nearly every other thread and has the smallest stack.
const Options& ChreTimerWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(chre_timer_worker_stack)};
  static const Options options = Options()
                                     .set_name("ChreTimerWorker")
                                     .set_priority(8)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Has the same stack size as VudTestWorker but sits at the opposite end of the range, 1 against 8,
// so work that runs promptly on one may wait long on the other.
const Options& VudDefaultWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(vud_default_worker_stack)};
  static const Options options = Options()
                                     .set_name("VudDefaultWorker")
                                     .set_priority(1)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

const Options& VudTestWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(vud_test_worker_stack)};
  static const Options options = Options()
                                     .set_name("VudTestWorker")
                                     .set_priority(8)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// One level above the Imu Worker: when both become ready together, this one runs first.
const Options& AfeWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(afe_worker_stack)};
  static const Options options = Options()
                                     .set_name("AFE Worker")
                                     .set_priority(7)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Shares 6 with the Default Worker, so the two do not preempt each other, and both preempt the
// sample processing at 5.
const Options& ImuWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(imu_worker_stack)};
  static const Options options = Options()
                                     .set_name("Imu Worker")
                                     .set_priority(6)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Level with the AFE Worker at 7. A long transfer that keeps the CPU busy here holds up the
// workers at 6 and below.
const Options& LowLatencyWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(low_latency_worker_stack)};
  static const Options options = Options()
                                     .set_name("Low Latency IO Worker")
                                     .set_priority(7)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

const Options& DefaultSensorWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(default_sensor_worker_stack)};
  static const Options options = Options()
                                     .set_name("Default Worker")
                                     .set_priority(6)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Priority 5 is below the sensor workers at 6 and 7, so they can interrupt the processing of
// earlier samples. The name has 31 characters, and FreeRTOS cuts names to configMAX_TASK_NAME_LEN,
// terminator included: a limit of 16 would show "Sensor Sample P".
const Options& SensorSampleProcessingWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(sensor_sample_processing_worker_stack)};
  static const Options options = Options()
                                     .set_name("Sensor Sample Processing Worker")
                                     .set_priority(5)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// At 2, well under the sample processing at 5, so a long computation here does not delay that
// thread. It does compete with render_task and the others at 2.
const Options& AlgoWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(algo_worker_stack)};
  static const Options options = Options()
                                     .set_name("Algo Worker")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

const Options& FusedSensorWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(fused_sensor_worker_stack)};
  static const Options options = Options()
                                     .set_name("FusedSensor Worker")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Not at the very bottom: at 2 it still preempts the three threads at 1. Work that must yield to
// everything else belongs at that level instead.
const Options& LowPriorityWorkerOptions() {
  static StaticContext context{pw::span<StackType_t>(low_priority_worker_stack)};
  static const Options options = Options()
                                     .set_name("Low Priority Worker")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

const Options& VscThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(vsc_stack)};
  static const Options options = Options()
                                     .set_name("VSC")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// Shares priority 2 with BtWorker, so neither interrupts the other, but both wait behind the
// sensor, audio and logging threads.
const Options& BluetoothRxThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(bt_rx_task_stack)};
  static const Options options = Options()
                                     .set_name("BtRxTask")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

const Options& BluetoothWorkerThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(bt_worker_stack)};
  static const Options options = Options()
                                     .set_name("BtWorker")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// The three Ml threads have equal stacks of 2048 bytes and differ in priority: 1 here, 2 for
// ml_high_latency and 7 for ml_low_latency. Moving a job between them changes when it runs, not
// how much stack it has.
const Options& MlBackgroundThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(ml_background_stack)};
  static const Options options = Options()
                                     .set_name("MlBackground")
                                     .set_priority(1)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// At 7 a long job here holds back the Imu Worker, the sample processing and the log threads, so it
// suits only short work.
const Options& MlLowLatencyThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(ml_low_latency_stack)};
  static const Options options = Options()
                                     .set_name("ml_low_latency")
                                     .set_priority(7)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// The lower priority is what makes this the slower one: it competes with 15 other threads at 2,
// yet still goes ahead of MlBackground.
const Options& MlHighLatencyThreadOptions() {
  static StaticContext context{pw::span<StackType_t>(ml_high_latency_stack)};
  static const Options options = Options()
                                     .set_name("ml_high_latency")
                                     .set_priority(2)
                                     .set_stack_size(kOptionsStackSizeWords)
                                     .set_static_context(context);
  return options;
}

// The entries are function pointers, so getting the table builds no options; a thread's context
// and options come into being when its entry is first called.
pw::span<const ThreadOptionsAccessor> ThreadTable() {
  // The 36 entries follow the order of the definitions above. Nothing ties the two together at
  // compile time: a new accessor left out here still works for its own thread but is not seen by
  // code that walks the table. The array is static because the returned span only points at it.
  static const ThreadOptionsAccessor kTable[] = {
      &InitTaskThreadOptions,
      &ApTaskThreadOptions,
      &ApLogThreadOptions,
      &AudioTaskThreadOptions,
      &PmicThreadOptions,
      &RenderTaskThreadOptions,
      &DisplayTaskThreadOptions,
      &ServiceTaskThreadOptions,
      &RsbTouchTaskThreadOptions,
      &RsbReaderTaskThreadOptions,
      &DebugUartReadThreadOptions,
      &DebugUartLogThreadOptions,
      &ApKorrimaThreadOptions,
      &ApKorrimaProxyThreadOptions,
      &AdspServiceThreadOptions,
      &AdspSensorProxyThreadOptions,
      &LocationEngineThreadOptions,
      &ChreTaskThreadOptions,
      &ChreVudWorkerThreadOptions,
      &ChreTimerWorkerThreadOptions,
      &VudDefaultWorkerThreadOptions,
      &VudTestWorkerThreadOptions,
      &AfeWorkerThreadOptions,
      &ImuWorkerThreadOptions,
      &LowLatencyWorkerThreadOptions,
      &DefaultSensorWorkerThreadOptions,
      &SensorSampleProcessingWorkerThreadOptions,
      &AlgoWorkerThreadOptions,
      &FusedSensorWorkerThreadOptions,
      &LowPriorityWorkerOptions,
      &VscThreadOptions,
      &BluetoothRxThreadOptions,
      &BluetoothWorkerThreadOptions,
      &MlBackgroundThreadOptions,
      &MlLowLatencyThreadOptions,
      &MlHighLatencyThreadOptions,
  };
  return kTable;
}

}  // namespace vek::device::palvine::system
