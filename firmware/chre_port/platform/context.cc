/*
 * Tells whether the caller is on the event loop's thread and returns the loop only there. A
 * default thread id means that no such thread is running, so the answer is false.
 */
#include "chre/platform/context.h"

#include "chre/core/event_loop_manager.h"
#include "chre/target_platform/context.h"
#include "pw_thread/id.h"

namespace chre {

pw::thread::Thread chreEventLoopTask;

bool inEventLoopThread() {
  const pw::thread::Id loop_task = chreEventLoopTask.get_id();
  return loop_task != pw::thread::Id() && pw::this_thread::get_id() == loop_task;
}

EventLoop* getCurrentEventLoop() {
  if (!inEventLoopThread() || !EventLoopManagerSingleton::isInitialized()) return nullptr;
  return &EventLoopManagerSingleton::get()->getEventLoop();
}

}  // namespace chre
