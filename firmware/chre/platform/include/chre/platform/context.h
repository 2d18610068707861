#pragma once

namespace chre {

class EventLoop;

// True on the CHRE task, the thread that runs the event loop.
bool inEventLoopThread();

// The event loop of the calling thread, or null off the CHRE task.
EventLoop* getCurrentEventLoop();

}  // namespace chre
