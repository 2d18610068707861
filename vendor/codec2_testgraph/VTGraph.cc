// Run control of a graph on its own event queue.

#include "ovtest/VTGraph.h"

#include <thread>

#define VT_LOG_TAG "OvTest:VTGraph"

namespace ovtest {

// Passes events from the queue to the graph, where the run and stop logic lives.
int VTGraph::EventHandler::onEvent(const std::shared_ptr<ovcodec2::Event>& event) {
  return mGraph->onEvent(event);
}

VTGraph::VTGraph(const std::string& name, std::vector<std::unique_ptr<VTNode>> nodes,
                 std::weak_ptr<Listener> listener)
    : VTObject(name), mListener(std::move(listener)), mNodes(std::move(nodes)) {
  mHandler = std::make_shared<EventHandler>(this);
  mEventQueue = ovcodec2::EventQueue::Create(mName);
}

VTGraph::~VTGraph() {
  // The queue goes first: no run may still use the nodes.
  if (mEventQueue) {
    mEventQueue->stop();
  }
  // Destroys nodes from last to first; a vector left to itself promises no order.
  while (!mNodes.empty()) {
    mNodes.pop_back();
  }
}

// Returns as soon as the run is queued; the outcome reaches the listener.
VTError VTGraph::runAsync() {
  VT_CHECK(mEventQueue == nullptr, VT_NO_DEVICE);
  VT_CHECK(mHandler == nullptr, VT_NO_DEVICE);
  {
    // Cleared here and not in handleRun, so that a stop() arriving before the run is handled is
    // not forgotten. Without the clearing, the flag left by an earlier stop() would end the new
    // run at once.
    std::lock_guard<std::mutex> lock(mLock);
    mCompletionCount = 0;
    mWoken = false;
  }
  mEventQueue->start();
  mEventQueue->attachHandler(mHandler);
  mHandler->postAsync(std::make_shared<ovcodec2::Event>(EVENT_RUN));
  return VT_OK;
}

VTError VTGraph::stop() {
  VT_CHECK(mEventQueue == nullptr, VT_NO_DEVICE);
  VT_CHECK(mHandler == nullptr, VT_NO_DEVICE);
  // Must come before the stop event: a run in progress keeps the handler blocked until its waiter
  // returns, so the event could not be handled.
  wakeAll();
  mHandler->postSync(std::make_shared<ovcodec2::Event>(EVENT_STOP));
  mEventQueue->stop();
  return VT_OK;
}

// Leaves the nodes in their given order and only tells an empty graph from one with nodes.
VTError VTGraph::sort() { return mNodes.empty() ? VT_NOT_FOUND : VT_OK; }

VTError VTGraph::onEvent(const std::shared_ptr<ovcodec2::Event>& event) {
  if (!event) {
    return VT_NULL;
  }
  // A program may drop its last reference during a run: the graph lives on
  // until this event is handled.
  std::shared_ptr<VTGraph> keep = mSelf.lock();
  // A run is followed by a stop however it ended, so a later stop() reaches nodes that were
  // already stopped. Events with other ids are ignored and still return VT_OK.
  switch (event->id()) {
    case EVENT_RUN:
      handleRun();
      handleStop();
      break;
    case EVENT_STOP:
      handleStop();
      break;
    default:
      break;
  }
  return VT_OK;
}

// A sink is a node with no output ports, connected or not. Without sinks the wait is met at once,
// as 0 >= 0.
void VTGraph::handleRun() {
  uint32_t sinks = 0;
  for (const auto& node : mNodes) {
    if (node && !node->hasOutputPorts()) {
      sinks++;
    }
  }
  std::thread waiter([this, sinks] { waitForComplete(sinks); });
  std::shared_ptr<VTListener> self = mSelf.lock();
  // Starts from the back, so in a list ordered from source to sink the consumers are running
  // before data arrives. A failed start ends the wait, but the remaining nodes are still started.
  for (auto it = mNodes.rbegin(); it != mNodes.rend(); ++it) {
    if (*it && (*it)->start(self) != VT_OK) {
      notifyError(vtErrorName(NODE_FAIL_ASYNC));
      wakeAll();
    }
  }
  VT_LOGD("Wait for completion");
  waiter.join();
  VT_LOGD("Wait for completion. Done!!");
  // Sent after errors and stops too, so it means the run is over, not that it succeeded.
  if (auto listener = mListener.lock()) {
    listener->onComplete();
  }
}

void VTGraph::handleStop() {
  VT_LOGD("Handle Stop");
  for (const auto& node : mNodes) {
    if (node) {
      node->stop();
    }
  }
}

void VTGraph::waitForComplete(uint32_t count) {
  VT_LOGD("Wait for completion or error events from Nodes");
  std::unique_lock<std::mutex> lock(mLock);
  // The count is tested under the lock before sleeping, so a completion that arrives before the
  // waiter does is not lost.
  mCompletion.wait(lock, [&] { return mCompletionCount >= count || mWoken; });
}

void VTGraph::wakeAll() {
  std::lock_guard<std::mutex> lock(mLock);
  mWoken = true;
  mCompletion.notify_all();
}

void VTGraph::onComplete() {
  VT_LOGD("Completion event received ");
  std::lock_guard<std::mutex> lock(mLock);
  mCompletionCount++;
  mCompletion.notify_one();
}

// Code 0 is only reported. Any other code also ends the wait and posts the stop, leaving the nodes
// to be stopped by the queue and not by the caller.
void VTGraph::onError(VTError code, const std::string& detail) {
  VT_LOGE("Received Error: %s", detail.c_str());
  notifyError(detail);
  if (code != 0) {
    wakeAll();
    mHandler->postAsync(std::make_shared<ovcodec2::Event>(EVENT_STOP));
  }
}

void VTGraph::notifyError(const std::string& error) {
  if (auto listener = mListener.lock()) {
    VT_LOGE("Notifying Error: %s", error.c_str());
    listener->onError(error);
  }
}

}  // namespace ovtest
