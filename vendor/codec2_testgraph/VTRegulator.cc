// The regulator: batches, numbering and tracking of produced works, and the
// downstream capacity that holds a node back.

#include "ovtest/VTNode.h"

#define VT_LOG_TAG "OvTest:VTNode"

namespace ovtest {
namespace {

// Works a node may have held downstream on top of the largest delay: the
// batch in flight and one each side of it.
constexpr uint32_t kCapacityMargin = 2;

}  // namespace

// The capacity is computed last because it reads both the port delays and the batch size.
VTNode::Regulator::Regulator(VTNode& node, uint32_t batchSize,
                             const std::vector<std::pair<std::string, uint32_t>>& portDelays)
    : VTObject(node.name() + ".Regulator"), mNode(node), mBatchSize(batchSize) {
  for (const auto& [port, delay] : portDelays) {
    mPortDelays.emplace(port, delay);  // the first pair of a name wins
  }
  mMaxDownstreamWorks = static_cast<uint32_t>(maxDownstreamCapacity());
  VT_LOGT("[%s] Created with downstream-capacity = %zu", mName.c_str(),
          static_cast<size_t>(mMaxDownstreamWorks));
}

// Kept apart from the constructor because weak_from_this() is empty until a shared_ptr owns the
// object.
VTError VTNode::Regulator::init() {
  mSelf = weak_from_this();
  return VT_OK;
}

// The largest delay counts, not the sum, as ports hold works side by side. Delays 5 and 2 with
// batch size 1 give 5 + 1 + 2 = 8; with no ports the result is 0 + 1 + 2 = 3.
size_t VTNode::Regulator::maxDownstreamCapacity() const {
  uint32_t largest = 0;
  const std::string* largestPort = nullptr;
  for (const auto& [port, delay] : mPortDelays) {
    if (delay > largest) {
      largest = delay;
      largestPort = &port;
    }
  }
  const size_t capacity = static_cast<size_t>(largest) + mBatchSize + kCapacityMargin;
  VT_LOGD("[%s] Downstream-capacity=%zu [Port '%s' has max delay = %zu. batchsize = %zu",
          mName.c_str(), capacity, largestPort ? largestPort->c_str() : "",
          static_cast<size_t>(largest), static_cast<size_t>(mBatchSize));
  return capacity;
}

// More works can be tracked than the limit allows: if 7 are out and a smaller delay cuts the limit
// from 8 to 5, the plain unsigned difference would wrap to a huge number. The result is 0 instead.
size_t VTNode::Regulator::freeDownstreamCapacity() const {
  const size_t tracked = mDownstreamWorksTracker.size();
  VT_LOGD("[%s] freeDownstreamCapacity mDownstreamWorksTracker.size(%d) mMaxDownstreamWorks(%d)",
          mName.c_str(), static_cast<int>(tracked), static_cast<int>(mMaxDownstreamWorks));
  return tracked >= mMaxDownstreamWorks ? 0 : mMaxDownstreamWorks - tracked;
}

// Needs room downstream for a full batch, even if a shorter last batch is waiting. With batch size
// 4 and largest delay 1 the limit is 7, so 4 tracked works leave 3 and the node waits for a
// release. Three ready inputs also wait, unless the end of stream is among them. *nWorksReady
// stays 0 whenever the result is false.
bool VTNode::Regulator::canScheduleWorks(size_t* nWorksReady) {
  VT_CHECK(nWorksReady == nullptr, false);
  *nWorksReady = 0;
  const size_t free = freeDownstreamCapacity();
  if (free < mBatchSize) {
    VT_LOGT("[%s] Free-DownstreamCapacity(%zu) < batch-size(%zu)", mName.c_str(), free,
            static_cast<size_t>(mBatchSize));
    return false;
  }
  size_t count = 0;
  bool eos = false;
  if (mNode.countAvailablePendingInputWorks(mBatchSize, &count, &eos) != VT_OK) {
    VT_LOGT("[%s] canScheduleWorks: countAvailablePendingInputWorks returned error", mName.c_str());
    return false;
  }
  if (count == 0) {
    return false;
  }
  if (count >= mBatchSize || eos) {
    *nWorksReady = count;
    return true;
  }
  VT_LOGT("[%s] Inputs(%zu) < BatchSize(%zu)", mName.c_str(), count,
          static_cast<size_t>(mBatchSize));
  return false;
}

// Runs at most one batch per call. VT_OK also covers having nothing to do.
VTError VTNode::Regulator::schedule() {
  size_t nInputsReady = 0;
  if (!canScheduleWorks(&nInputsReady)) {
    return VT_OK;
  }
  VTSharedWorkList inputWorks;
  const VTError ret = mNode.getPendingInputWorks(nInputsReady, &inputWorks);
  VT_CHECK(ret != VT_OK, ret);
  VT_CHECK(inputWorks.size() < nInputsReady, VT_NOT_SUPPORTED);
  // Counted now because the list is moved into onProcess() below.
  const size_t k = inputWorks.size();
  VTWorkList outputWorks;
  const VTError processed = mNode.onProcess(std::move(inputWorks), &outputWorks);
  // The error is signalled, but the call goes on: outputs that were produced are still checked and
  // sent.
  if (processed != VT_OK) {
    mNode.signalError(processed, "Node [" + mNode.name() + "] failed to process !");
  }
  const size_t m = outputWorks.size();
  // No outputs at all is accepted, as from a node that only consumes. Otherwise there has to be
  // one output per input: 3 out of 4 fails and nothing is sent.
  if (m != 0) {
    if (m != k) {
      VT_LOGE("[%s] onProcess returned only %zu works out of %zu !", mName.c_str(), m, k);
      return VT_FAIL;
    }
    if (notifyCompletedWorks(std::move(outputWorks)) != VT_OK) {
      VT_LOGE("[%s] Failed to notify completed works", mName.c_str());
      return VT_FAIL;
    }
  }
  size_t next = 0;
  // Further batches go through an event rather than a loop, so other events of the node get their
  // turn in between.
  if (canScheduleWorks(&next) && next > 0) {
    mNode.postEvent(std::make_shared<ovcodec2::Event>(EVENT_SCHEDULE), false);
  }
  return VT_OK;
}

// Numbers the works in list order, tracks them and sends them through the first output port.
VTError VTNode::Regulator::notifyCompletedWorks(VTWorkList works) {
  VT_LOGT("[%s] Notifying %zu completed works", mName.c_str(), works.size());
  VTSharedWorkList outgoing;
  for (auto& work : works) {
    if (work) {
      // Set before registration, since the shared copy takes the index when it is built.
      work->mIndex = mNextWorkIndex++;
    }
    std::shared_ptr<VTSharedWork> sharedWork;
    if (registerDownstreamWork(std::move(work), &sharedWork) != VT_OK) {
      VT_LOGE("[%s] Failed to register completed work !", mName.c_str());
    }
    // A null entry ends up here too, as registration then leaves sharedWork unset. Works already
    // in `outgoing` are released on return.
    VT_CHECK(sharedWork == nullptr, VT_NO_MEMORY);
    outgoing.push_back(std::move(sharedWork));
  }
  if (mNode.mOutputPorts.empty()) {
    return VT_OK;  // dropping `outgoing` releases every work at once
  }
  VT_CHECK(mNode.mOutputPorts.front() == nullptr, VT_FAIL);
  VT_LOGT("[%s] calling sendWorks : %zu works", mName.c_str(), outgoing.size());
  return mNode.mOutputPorts.front()->sendWorks(outgoing);
}

// Gives the work an id, turns it into a shared copy and records the id. This happens before
// sending, so a release event finds its id in the set.
VTError VTNode::Regulator::registerDownstreamWork(std::unique_ptr<VTWork> processedWork,
                                                  std::shared_ptr<VTSharedWork>* workToDispatch) {
  VT_CHECK(processedWork == nullptr, VT_NULL);
  VT_CHECK(workToDispatch == nullptr, VT_NULL);
  const uint64_t id = ++mResourceId;
  // Has to precede the copy: the deleter reads the id from the shared work, not from this one. An
  // id carried over from another node is replaced.
  processedWork->put<uint64_t>("_res_id", id);
  std::weak_ptr<ovcodec2::EventHandler> handler;
  {
    std::lock_guard<std::mutex> lock(mNode.mLock);
    // The node's lock covers just this copy. The deleter keeps the handler weakly, so works still
    // held downstream don't keep it alive.
    handler = mNode.mHandler;
  }
  *workToDispatch = std::shared_ptr<VTSharedWork>(new VTSharedWork(*processedWork),
                                                  DownstreamWorkTracker{handler});
  VT_CHECK(*workToDispatch == nullptr, VT_NO_MEMORY);
  mDownstreamWorksTracker.insert(id);
  return VT_OK;
}

// Passes on the same pointer with its original deleter, so the upstream node hears of the release
// only after this node has let go as well.
VTError VTNode::Regulator::registerInputWork(const std::shared_ptr<VTSharedWork>& inputWork,
                                             std::shared_ptr<VTSharedWork>* trackedInputWork) {
  VT_CHECK(inputWork == nullptr, VT_NULL);
  VT_CHECK(trackedInputWork == nullptr, VT_NULL);
  *trackedInputWork = inputWork;
  return VT_OK;
}

// Frees one place but starts nothing; the room is used at the next schedule(). An unknown or
// repeated id changes nothing.
VTError VTNode::Regulator::releaseDownstreamWork(uint64_t id) {
  if (mDownstreamWorksTracker.erase(id) == 0) {
    VT_LOGDIAG("[%s] Downstream released untracked work (id: %llu)", mName.c_str(),
               static_cast<unsigned long long>(id));
    return VT_NOT_FOUND;
  }
  return VT_OK;
}

VTError VTNode::Regulator::notifyDownstreamTotalDelay(const std::string& portId, uint32_t delay) {
  auto it = mPortDelays.find(portId);
  VT_CHECK(mPortDelays.count(portId) == 0, VT_NOT_FOUND);
  if (it->second == delay) {
    return VT_OK;
  }
  it->second = delay;
  mMaxDownstreamWorks = static_cast<uint32_t>(maxDownstreamCapacity());
  // A larger delay may open room at once: with batch size 1, going from 1 to 5 lifts the limit
  // from 4 to 8.
  return schedule();
}

}  // namespace ovtest
