#pragma once

#include "pw_thread/thread.h"

namespace chre {

// The CHRE task: runs the event loop for the life of the firmware. Started
// by the CHRE manager at bring-up; its identity decides inEventLoopThread().
extern pw::thread::Thread chreEventLoopTask;

}  // namespace chre
