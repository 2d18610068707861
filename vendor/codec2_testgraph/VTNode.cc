// The node base: life cycle, ports, pending works and event handling.

#include "ovtest/VTNode.h"

#include <algorithm>

#define VT_LOG_TAG "OvTest:VTNode"

namespace ovtest {

int VTNode::Handler::onEvent(const std::shared_ptr<ovcodec2::Event>& event) {
  return mNode->handleMessage(event);
}

VTNode::VTNode(const std::string& name, std::unique_ptr<VTNodeDescriptor> descriptor)
    : VTObject(name) {
  if (descriptor) {
    mFirstPairs = std::move(descriptor->firstPairs);
    mSecondPairs = std::move(descriptor->secondPairs);
    mConfigStore.init(std::move(descriptor));
  }
  mEventQueue = ovcodec2::EventQueue::Create(mName);
  mHandler = std::make_shared<Handler>(this);
}

VTNode::~VTNode() {
  VT_LOGT("[%s] dying..", mName.c_str());
  if (state() != STATE_TORN_DOWN) {
    VT_LOGE("[%s] Node was not safely terminated !!", mName.c_str());
    shutDown();
  }
}

std::vector<std::string> VTNode::getPreferredAllocators() { return {"any"}; }

VTNode::State VTNode::state() {
  std::lock_guard<std::mutex> lock(mLock);
  return mState;
}

VTError VTNode::setup() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (mState != STATE_CREATED) {
      return VT_NOT_SUPPORTED;
    }
    mState = STATE_SETTING_UP;
  }
  const VTError ret = onSetup();
  {
    std::lock_guard<std::mutex> lock(mLock);
    mState = ret == VT_OK ? STATE_SET_UP : STATE_CREATED;
  }
  VT_LOGT("[%s] Setup %s ..", mName.c_str(), ret == VT_OK ? "Done" : "Failed!");
  return ret;
}

VTError VTNode::start(std::weak_ptr<VTListener> listener) {
  VT_LOGT("[%s] start()", mName.c_str());
  if (state() != STATE_SET_UP) {
    return VT_NOT_SUPPORTED;
  }
  mListener = std::move(listener);
  std::vector<std::pair<std::string, uint32_t>> portDelays;
  for (const auto& port : mOutputPorts) {
    portDelays.emplace_back(port->name(), port->portDelay());
  }
  mRegulator = std::make_shared<Regulator>(*this, 1, portDelays);
  VT_CHECK(mRegulator == nullptr, VT_NO_MEMORY);
  mRegulator->init();
  VT_CHECK(mEventQueue == nullptr, VT_NO_DEVICE);
  mEventQueue->start();
  mEventQueue->attachHandler(mHandler);
  VT_LOGT("[%s] Calling implementation start", mName.c_str());
  const VTError ret = onStart();
  VT_CHECK(ret != VT_OK, ret);
  {
    std::lock_guard<std::mutex> lock(mLock);
    mState = STATE_STARTED;
  }
  VT_LOGT("[%s] Started..", mName.c_str());
  postEvent(std::make_shared<ovcodec2::Event>(EVENT_START), false);
  return VT_OK;
}

VTError VTNode::stop() {
  VT_LOGT("[%s] stop invoked", mName.c_str());
  const State current = state();
  if (current == STATE_CREATED || current == STATE_STOPPED) {
    return VT_NOT_SUPPORTED;
  }
  std::shared_ptr<ovcodec2::EventQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mLock);
    queue = mEventQueue;
  }
  if (queue) {
    queue->stop();
  }
  const VTError ret = onStop();
  shutDown();
  {
    std::lock_guard<std::mutex> lock(mLock);
    mState = STATE_STOPPED;
  }
  VT_LOGT("[%s] Stopped..", mName.c_str());
  return ret;
}

void VTNode::teardown() {
  const State current = state();
  if (current != STATE_CREATED && current != STATE_STOPPED) {
    VT_LOGDIAG("[%s] Node being destroyed without stopping.. attempting stop", mName.c_str());
    stop();
  }
  std::lock_guard<std::mutex> lock(mLock);
  mState = STATE_TORN_DOWN;
}

void VTNode::shutDown() {
  VT_LOGT("[%s] shutting down...", mName.c_str());
  std::shared_ptr<ovcodec2::EventQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mLock);
    queue = mEventQueue;
  }
  if (queue) {
    VT_LOGT("[%s] Stopping event queue..", mName.c_str());
    queue->stop();
  }
  std::shared_ptr<ovcodec2::EventQueue> oldQueue;
  std::shared_ptr<Handler> oldHandler;
  std::shared_ptr<Regulator> oldRegulator;
  {
    std::lock_guard<std::mutex> lock(mLock);
    oldQueue = std::move(mEventQueue);
    oldHandler = std::move(mHandler);
    oldRegulator = std::move(mRegulator);
  }
  // Dropped outside the lock: the pending works' release hooks post to a
  // handler that is now gone.
  mPendingInputWorks.clear();
  VT_LOGT("[%s] shut-down complete", mName.c_str());
}

VTError VTNode::addInputPort(const std::string& name, const VTPort::Format& format) {
  std::lock_guard<std::mutex> lock(mLock);
  if (mState != STATE_SETTING_UP) {
    return VT_NOT_SUPPORTED;
  }
  for (const auto& port : mInputPorts) {
    if (port->name() == name) {
      return VT_EXISTS;
    }
  }
  mInputPorts.push_back(std::make_shared<VTInputPort>(name, format, mHandler));
  return VT_OK;
}

VTError VTNode::addOutputPort(const std::string& name, const VTPort::Format& format) {
  for (const auto& port : mOutputPorts) {
    if (port->name() == name) {
      return VT_EXISTS;
    }
  }
  mOutputPorts.push_back(std::make_shared<VTOutputPort>(name, format, mHandler));
  return VT_OK;
}

VTError VTNode::findInputPort(const std::string& name, std::shared_ptr<VTInputPort>* inputPort) {
  VT_CHECK(inputPort == nullptr, VT_NULL);
  inputPort->reset();
  for (const auto& port : mInputPorts) {
    if (port->name() == name) {
      *inputPort = port;
      return VT_OK;
    }
  }
  return VT_FAIL;
}

VTError VTNode::findOutputPort(const std::string& name, std::shared_ptr<VTOutputPort>* outPort) {
  VT_CHECK(outPort == nullptr, VT_NULL);
  outPort->reset();
  for (const auto& port : mOutputPorts) {
    if (port->name() == name) {
      *outPort = port;
      return VT_OK;
    }
  }
  return VT_FAIL;
}

void VTNode::setInputDelay(uint32_t delay) {
  for (const auto& port : mInputPorts) {
    port->setInputDelay(delay);
  }
}

void VTNode::setTotalDelay(uint32_t delay) {
  for (const auto& port : mInputPorts) {
    port->setTotalDelay(delay);
  }
}

VTError VTNode::countAvailablePendingInputWorks(size_t maximum, size_t* count, bool* eos) {
  VT_CHECK(count == nullptr || eos == nullptr || maximum == 0, VT_NULL);
  *count = 0;
  *eos = false;
  for (const auto& work : mPendingInputWorks) {
    if (work == nullptr) {
      VT_LOG_FAILED("w == nullptr");
      return VT_BAD_ITEM;
    }
    (*count)++;
    *eos = work->isEos();
    if (*eos || *count >= maximum) {
      break;
    }
  }
  VT_LOGT("[%s] available-inputs: %zu (requested=%zu) %s", mName.c_str(), *count, maximum,
          *eos ? "(EOS)" : "");
  return VT_OK;
}

VTError VTNode::getPendingInputWorks(size_t requestedCount, VTSharedWorkList* works) {
  VT_CHECK(works == nullptr, VT_NULL);
  works->clear();
  VT_CHECK(requestedCount > mPendingInputWorks.size(), VT_NOT_SUPPORTED);
  const size_t handed = mPendingInputWorks.size();
  works->splice(works->end(), mPendingInputWorks);
  VT_LOGT("[%s] get-inputs: returned %zu", mName.c_str(), handed);
  return VT_OK;
}

VTError VTNode::postEvent(std::shared_ptr<ovcodec2::Event> event, bool sync) {
  std::shared_ptr<Handler> handler;
  {
    std::lock_guard<std::mutex> lock(mLock);
    handler = mHandler;
  }
  if (!handler) {
    VT_LOGE_ALWAYS("Handler is gone !!!!");
    return VT_NO_DEVICE;
  }
  return sync ? handler->postSync(std::move(event)) : handler->postAsync(std::move(event));
}

VTError VTNode::returnWorks(VTWorkList works) {
  std::shared_ptr<Handler> handler;
  {
    std::lock_guard<std::mutex> lock(mLock);
    handler = mHandler;
  }
  VT_CHECK(handler == nullptr, VT_NO_DEVICE);
  auto event = std::make_shared<ovcodec2::Event>(EVENT_WORKS_DONE);
  auto info = std::make_shared<CompletedWorkInfo>(std::move(works));
  if (vtPutItem(*event, "works", std::shared_ptr<ovcodec2::BundleObject>(std::move(info))) !=
      VT_OK) {
    VT_LOG_FAILED("event->info().put(works)");
    return VT_FAIL;
  }
  handler->postAsync(std::move(event));
  return VT_OK;
}

VTError VTNode::signalError(VTError code, const std::string& detail) {
  auto event = std::make_shared<ovcodec2::Event>(EVENT_ERROR);
  vtPutItem(*event, "errorCode", static_cast<uint32_t>(code));
  vtPutItem(*event, "errorDetail", detail);
  std::lock_guard<std::mutex> lock(mLock);
  if (!mHandler) {
    VT_LOGE_ALWAYS("Handler is gone !!!!");
  } else {
    mHandler->postAsync(std::move(event));
  }
  return VT_OK;
}

VTError VTNode::signalComplete() {
  VT_LOGT("[%s] Test Complete", mName.c_str());
  auto event = std::make_shared<ovcodec2::Event>(EVENT_COMPLETE);
  std::lock_guard<std::mutex> lock(mLock);
  if (!mHandler) {
    VT_LOGE_ALWAYS("Handler is gone !!!!");
  } else {
    mHandler->postAsync(std::move(event));
  }
  return VT_OK;
}

VTError VTNode::handleMessage(const std::shared_ptr<ovcodec2::Event>& event) {
  VT_CHECK(event == nullptr, VT_NULL);
  switch (event->id()) {
    case EVENT_START:
    case EVENT_SCHEDULE:
      if (!mRegulator) return VT_NO_DEVICE;
      mRegulator->schedule();
      return VT_OK;
    case EVENT_WORKS_DONE: {
      if (!mRegulator) return VT_NO_DEVICE;
      std::shared_ptr<ovcodec2::BundleObject> object;
      VTError ret = vtGetItem(*event, "works", &object);
      auto info = std::dynamic_pointer_cast<CompletedWorkInfo>(object);
      VT_CHECK(ret != VT_OK || info == nullptr, VT_FAIL);
      VTWorkList works = std::move(info->mWorks);
      mRegulator->notifyCompletedWorks(std::move(works));
      return VT_OK;
    }
    case EVENT_WORK_RELEASED: {
      if (!mRegulator) return VT_NO_DEVICE;
      uint64_t id = 0;
      VT_CHECK(vtGetItem(*event, "res-id", &id) != VT_OK, VT_FAIL);
      const VTError ret = mRegulator->releaseDownstreamWork(id);
      mRegulator->schedule();
      return ret;
    }
    case EVENT_ERROR: {
      auto listener = mListener.lock();
      std::string detail;
      uint32_t code = 0;
      if (vtGetItem(*event, "errorDetail", &detail) != VT_OK) detail.clear();
      if (vtGetItem(*event, "errorCode", &code) != VT_OK) code = 0;
      if (listener) listener->onError(static_cast<VTError>(code), detail);
      return VT_OK;
    }
    case EVENT_COMPLETE:
      if (auto listener = mListener.lock()) listener->onComplete();
      return VT_OK;
    case EVENT_INPUT_DELAY:
      return VT_OK;
    case EVENT_TOTAL_DELAY: {
      if (!mRegulator) return VT_NO_DEVICE;
      std::string portId;
      uint32_t delay = 0;
      VT_CHECK(vtGetItem(*event, "portId", &portId) != VT_OK, VT_FAIL);
      VT_CHECK(vtGetItem(*event, "delay", &delay) != VT_OK, VT_FAIL);
      return mRegulator->notifyDownstreamTotalDelay(portId, delay);
    }
    case EVENT_DO_WORK: {
      if (!mRegulator) return VT_NO_DEVICE;
      std::shared_ptr<ovcodec2::BundleObject> object;
      VTError ret = vtGetItem(*event, "works", &object);
      auto info = std::dynamic_pointer_cast<VTInputPort::WorkInfo>(object);
      VT_CHECK(ret != VT_OK || info == nullptr, VT_FAIL);
      if (info->mWorks.empty()) return VT_OK;
      // The event keeps no reference: the works' holders are this node's
      // pending list and the implementation only.
      for (auto& work : info->mWorks) {
        mPendingInputWorks.push_back(std::move(work));
      }
      info->mWorks.clear();
      mRegulator->schedule();
      return VT_OK;
    }
    case EVENT_FLUSH: {
      VT_LOGT("[%s] Flushing Node", mName.c_str());
      onFlush();
      for (const auto& port : mOutputPorts) {
        VT_LOGT("[%s] Sending flush downstream", mName.c_str());
        const VTError ret = port->flush();
        if (ret != VT_OK) return ret;
      }
      return VT_OK;
    }
    case EVENT_DRAIN:
      VT_LOGT("[%s] Draining Node", mName.c_str());
      onDrain();
      return VT_OK;
    default:
      VT_LOGE("[%s] Unhandled Event %x", mName.c_str(), event->id());
      return VT_NOT_SUPPORTED;
  }
}

}  // namespace ovtest
