#pragma once

// Options of every firmware thread: name, priority and a static context on
// a stack of its own. No thread is created with a heap-allocated stack or
// control block.

#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"
#include "pw_thread_freertos/options.h"

namespace vek::device::palvine::system {

// The stack-size field of every options object; the static context's
// stack decides the real size.
inline constexpr size_t kOptionsStackSizeWords = 192;

const pw::thread::freertos::Options& InitTaskThreadOptions();
const pw::thread::freertos::Options& ApTaskThreadOptions();
const pw::thread::freertos::Options& ApLogThreadOptions();
const pw::thread::freertos::Options& AudioTaskThreadOptions();
const pw::thread::freertos::Options& PmicThreadOptions();
const pw::thread::freertos::Options& RenderTaskThreadOptions();
const pw::thread::freertos::Options& DisplayTaskThreadOptions();
const pw::thread::freertos::Options& ServiceTaskThreadOptions();
const pw::thread::freertos::Options& RsbTouchTaskThreadOptions();
const pw::thread::freertos::Options& RsbReaderTaskThreadOptions();
const pw::thread::freertos::Options& DebugUartReadThreadOptions();
const pw::thread::freertos::Options& DebugUartLogThreadOptions();
const pw::thread::freertos::Options& ApKorrimaThreadOptions();
const pw::thread::freertos::Options& ApKorrimaProxyThreadOptions();
const pw::thread::freertos::Options& AdspServiceThreadOptions();
const pw::thread::freertos::Options& AdspSensorProxyThreadOptions();
// The location service's requests to the local GNSS engine (the DSP link).
const pw::thread::freertos::Options& LocationEngineThreadOptions();
const pw::thread::freertos::Options& ChreTaskThreadOptions();
const pw::thread::freertos::Options& ChreVudWorkerThreadOptions();
const pw::thread::freertos::Options& ChreTimerWorkerThreadOptions();
const pw::thread::freertos::Options& VudDefaultWorkerThreadOptions();
const pw::thread::freertos::Options& VudTestWorkerThreadOptions();
const pw::thread::freertos::Options& AfeWorkerThreadOptions();
const pw::thread::freertos::Options& ImuWorkerThreadOptions();
const pw::thread::freertos::Options& LowLatencyWorkerThreadOptions();
const pw::thread::freertos::Options& DefaultSensorWorkerThreadOptions();
const pw::thread::freertos::Options& SensorSampleProcessingWorkerThreadOptions();
const pw::thread::freertos::Options& AlgoWorkerThreadOptions();
const pw::thread::freertos::Options& FusedSensorWorkerThreadOptions();
const pw::thread::freertos::Options& LowPriorityWorkerOptions();
const pw::thread::freertos::Options& VscThreadOptions();
const pw::thread::freertos::Options& BluetoothRxThreadOptions();
const pw::thread::freertos::Options& BluetoothWorkerThreadOptions();
const pw::thread::freertos::Options& MlBackgroundThreadOptions();
const pw::thread::freertos::Options& MlLowLatencyThreadOptions();
const pw::thread::freertos::Options& MlHighLatencyThreadOptions();

// Every accessor above, in table order.
using ThreadOptionsAccessor = const pw::thread::freertos::Options& (*)();
pw::span<const ThreadOptionsAccessor> ThreadTable();

}  // namespace vek::device::palvine::system
