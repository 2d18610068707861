// Ports, shared works, their release hook and the typed items of events.

#include <algorithm>

#include "ovtest/VTNode.h"

#define VT_LOG_TAG "OvTest:VTNode"

namespace ovtest {
namespace {

// Matches the stored alternative exactly, with no numeric widening: an item put as uint32_t and
// read into a uint64_t gives VT_BAD_TYPE. *out is written on success alone, so a caller's default
// survives a failure.
template <typename T>
VTError GetTyped(const ovcodec2::Event& event, const std::string& name, T* out) {
  const ovcodec2::Bundle::Item* item = event.info().find(name);
  if (item == nullptr) {
    return VT_NO_ITEM;
  }
  const T* typed = std::get_if<T>(item);
  if (typed == nullptr) {
    return VT_BAD_TYPE;
  }
  *out = *typed;
  return VT_OK;
}

// Starts at 1, so an empty map or a delay of 0 counts as 1: {3, 5} gives 5, while {0} and {} both
// give 1.
uint32_t LargestDelay(const std::unordered_map<std::string, uint32_t>& delays) {
  uint32_t largest = 1;
  for (const auto& [port, delay] : delays) {
    largest = std::max(largest, delay);
  }
  return largest;
}

}  // namespace

VTError vtGetItem(const ovcodec2::Event& event, const std::string& name, uint32_t* out) {
  return GetTyped(event, name, out);
}
VTError vtGetItem(const ovcodec2::Event& event, const std::string& name, uint64_t* out) {
  return GetTyped(event, name, out);
}
VTError vtGetItem(const ovcodec2::Event& event, const std::string& name, std::string* out) {
  return GetTyped(event, name, out);
}
// Yields a base pointer; the reader has to cast it down to the object it expects, such as the
// WorkInfo that deliverWorks() stores under "works".
VTError vtGetItem(const ovcodec2::Event& event, const std::string& name,
                  std::shared_ptr<ovcodec2::BundleObject>* out) {
  return GetTyped(event, name, out);
}

// The bundle can refuse an item, for instance once it is full, so callers check the result and
// don't post an event that lacks a field.
VTError vtPutItem(ovcodec2::Event& event, const std::string& name, ovcodec2::Bundle::Item value) {
  if (!event.info().put(name, std::move(value))) {
    VT_LOGE_ALWAYS("failed to emplace : %s", name.c_str());
    return VT_BAD_ITEM;
  }
  return VT_OK;
}

// Moves the payload out of `work`, which is left with a null one, and copies the other fields. The
// typed values are copied at this moment too: whatever has to travel with the shared work, such as
// "_res_id", must be put into `work` beforehand.
VTSharedWork::VTSharedWork(VTWork& work)
    : mIndex(work.mIndex),
      mFlags(work.mFlags),
      mValue(work.mValue),
      mPairs(work.mPairs),
      mReferences(work.mReferences),
      mPayload(std::move(work.mPayload)) {
  copyValuesFrom(work);
}

// Runs as the deleter of a shared work. The last holder may let go on any thread, so this posts
// the id to the producing node's handler instead of touching the regulator's set of ids.
void VTNode::DownstreamWorkTracker::operator()(VTSharedWork* work) const {
  // A shared_ptr built from a null pointer and a deleter still calls the deleter.
  if (work == nullptr) {
    __android_log_print(ANDROID_LOG_WARN, VT_LOG_TAG, "Invalid work released !");
    return;
  }
  // The id has to be read before the delete below, which ends the work even when it has no id or
  // the handler is gone.
  uint64_t id = 0;
  if (work->get<uint64_t>("_res_id", &id) != VT_OK) {
    __android_log_print(ANDROID_LOG_WARN, VT_LOG_TAG, "Invalid work released !");
  } else if (auto handler = mHandler.lock()) {
    auto event = std::make_shared<ovcodec2::Event>(EVENT_WORK_RELEASED);
    if (vtPutItem(*event, "res-id", id) == VT_OK) {
      handler->postAsync(std::move(event));
    }
  } else {
    VT_LOGE_ALWAYS("Handler is gone !!!!");
  }
  delete work;
}

VTInputPort::VTInputPort(const std::string& name, const Format& format,
                         std::shared_ptr<ovcodec2::EventHandler> handler)
    : VTPort(name, kInput, format, std::move(handler)) {
  VT_LOGD("Create I port %s", name.c_str());
}

bool VTInputPort::isConnected() {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  return mConnected;
}

// A second attempt is refused even when it comes from the same output port, and a failed attempt
// changes nothing. The upstream is kept as a weak pointer because the output port holds its inputs
// by shared pointer; a strong one back would form a cycle.
VTError VTInputPort::acceptUpstream(const Format& format, std::weak_ptr<VTDelayListener> upstream) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  if (mConnected || format != mFormat) {
    return VT_REFUSED;
  }
  if (upstream.expired()) {
    return VT_NULL;
  }
  mUpstream = std::move(upstream);
  mConnected = true;
  return VT_OK;
}

// Stores the delay before looking for the upstream, as setTotalDelay() does. On an unconnected
// port VT_NOT_FOUND therefore loses nothing: connect() reads the stored value later.
VTError VTInputPort::setInputDelay(uint32_t delay) {
  mInputDelay = delay;
  auto upstream = mUpstream.lock();
  if (!upstream) {
    return VT_NOT_FOUND;
  }
  upstream->inputDelayChanged(mName, delay);
  return VT_OK;
}

VTError VTInputPort::setTotalDelay(uint32_t delay) {
  mTotalDelay = delay;
  auto upstream = mUpstream.lock();
  if (!upstream) {
    return VT_NOT_FOUND;
  }
  upstream->totalDelayChanged(mName, delay);
  return VT_OK;
}

// VT_OK means posted, not processed. The list is stored as a BundleObject pointer, the form that
// vtGetItem() can read back.
VTError VTInputPort::deliverWorks(const VTSharedWorkList& works) {
  if (!mHandler) {
    return VT_NO_DEVICE;
  }
  auto info = std::make_shared<WorkInfo>(works);
  VT_LOGT("[%s] posting EVENT_DO_WORK with %zu works", mName.c_str(), works.size());
  auto event = std::make_shared<ovcodec2::Event>(EVENT_DO_WORK);
  if (vtPutItem(*event, "works", std::shared_ptr<ovcodec2::BundleObject>(std::move(info))) !=
      VT_OK) {
    return VT_BAD_ITEM;
  }
  mHandler->postAsync(std::move(event));
  return VT_OK;
}

VTError VTInputPort::postFlush() {
  if (!mHandler) {
    return VT_NO_DEVICE;
  }
  mHandler->postAsync(std::make_shared<ovcodec2::Event>(EVENT_FLUSH));
  return VT_OK;
}

VTOutputPort::VTOutputPort(const std::string& name, const Format& format,
                           std::shared_ptr<ovcodec2::EventHandler> handler)
    : VTPort(name, kOutput, format, std::move(handler)) {
  VT_LOGD("Create O port %s", name.c_str());
}

bool VTOutputPort::isConnected() {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  return !mDownstream.empty();
}

// Locks this port first and the input second, inside acceptUpstream(). Code that needs both locks
// has to keep that order.
VTError VTOutputPort::connect(const std::shared_ptr<VTInputPort>& downstream) {
  VT_CHECK(downstream == nullptr, VT_NULL);
  std::lock_guard<std::recursive_mutex> lock(mLock);
  // Requires this port to be owned by a shared_ptr already; otherwise shared_from_this() throws.
  std::shared_ptr<VTDelayListener> self = shared_from_this();
  const VTError ret = downstream->acceptUpstream(mFormat, self);
  if (ret == VT_OK) {
    mDownstream.push_back(downstream);
    // Picks up delays set before the connection, without posting an event. Both maps are keyed by
    // name, so the inputs of one output need distinct names.
    mDownstreamInputDelays[downstream->name()] = downstream->inputDelay();
    mDownstreamTotalDelays[downstream->name()] = downstream->totalDelay();
  }
  return ret;
}

// Reports the largest delay, not the changed one, and only when the largest moves. With {first: 3,
// second: 1}, second going to 2 posts nothing, going on to 5 posts 5, and falling back to 1 posts
// 3. An unknown input is logged and not added.
void VTOutputPort::delayChanged(std::unordered_map<std::string, uint32_t>& delays, const char* what,
                                uint32_t eventId, const std::string& inputPort, uint32_t delay) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  auto it = delays.find(inputPort);
  if (it == delays.end()) {
    VT_LOGE("[%s] Unrecognized input port : %s", mName.c_str(), inputPort.c_str());
    return;
  }
  const uint32_t before = LargestDelay(delays);
  it->second = delay;
  const uint32_t after = LargestDelay(delays);
  if (after == before) {
    return;
  }
  VT_LOGT("[%s] Notifying %s delay change %zu -> %zu", mName.c_str(), what,
          static_cast<size_t>(before), static_cast<size_t>(after));
  if (!mHandler) {
    return;
  }
  auto event = std::make_shared<ovcodec2::Event>(eventId);
  // "portId" is the name of this output, not of the input whose delay changed.
  if (vtPutItem(*event, "portId", mName) == VT_OK && vtPutItem(*event, "delay", after) == VT_OK) {
    mHandler->postAsync(std::move(event));
  }
}

void VTOutputPort::inputDelayChanged(const std::string& inputPort, uint32_t delay) {
  delayChanged(mDownstreamInputDelays, "input", EVENT_INPUT_DELAY, inputPort, delay);
}

void VTOutputPort::totalDelayChanged(const std::string& inputPort, uint32_t delay) {
  delayChanged(mDownstreamTotalDelays, "total", EVENT_TOTAL_DELAY, inputPort, delay);
}

// Hands the same shared pointers to each port. The first failure ends the loop, so ports before it
// have the works and later ones don't. With no downstream it succeeds and posts nothing.
VTError VTOutputPort::sendWorks(const VTSharedWorkList& works) {
  VT_LOGT("[%s] sendWorks", mName.c_str());
  std::vector<std::shared_ptr<VTInputPort>> downstream;
  {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Works on a copy of the list so that mLock isn't held while other ports are called.
    downstream = mDownstream;
  }
  for (const auto& port : downstream) {
    VT_LOGT("[%s] Sending works to downstream [%s]", mName.c_str(), port->name().c_str());
    const VTError ret = port->deliverWorks(works);
    if (ret != VT_OK) {
      return ret;
    }
  }
  return VT_OK;
}

// Stops at the first failure like sendWorks(), so an error can mean that some inputs already have
// their flush event.
VTError VTOutputPort::flush() {
  std::vector<std::shared_ptr<VTInputPort>> downstream;
  {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    downstream = mDownstream;
  }
  for (const auto& port : downstream) {
    const VTError ret = port->postFlush();
    if (ret != VT_OK) {
      return ret;
    }
  }
  return VT_OK;
}

// Uses total delays alone; input delays play no part. Gives 1 when nothing is connected.
uint32_t VTOutputPort::portDelay() {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  return LargestDelay(mDownstreamTotalDelays);
}

}  // namespace ovtest
