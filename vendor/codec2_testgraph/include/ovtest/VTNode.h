#pragma once

// Nodes of a codec test graph, their ports, works, regulator and registry.
//
// Every node runs its own event queue: works, schedules, releases, delays
// and flushes are events handled one at a time on the node's queue thread,
// which is the only thread that touches the node's ports, pending works and
// regulator. `setup`, `start`, `stop` and `teardown` run on the caller's
// thread under the node's lock where they change the state.
//
// Works travel downstream as shared, read-only copies; each copy holds one
// id of its producer's regulator until its last holder drops it, and the
// release posts EVENT_WORK_RELEASED back to the producer. Delays travel
// upstream: an input port tells its upstream output port, which tells its own
// node when the largest value changes. The regulator lets a node start a new
// batch only while fewer than (largest downstream total delay + batch + 2)
// of its works are held downstream.

#include <any>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ovcodec2/event_queue.h"
#include "ovtest/VTCommon.h"

namespace ovtest {

using VTPairList = std::vector<std::pair<std::string, std::string>>;

// Named values of any type attached to a work.
class VTAuxInfo {
 public:
  virtual ~VTAuxInfo() = default;

  // 0; -2 for a null out, 2 for a missing key, -1 for another type.
  template <typename T>
  VTError get(const std::string& key, T* val) const;
  // 0; -1 when the key holds a value of another type.
  template <typename T>
  VTError put(const std::string& key, const T& value);

 protected:
  void copyValuesFrom(const VTAuxInfo& other) { mValues = other.mValues; }

  std::unordered_map<std::string, std::any> mValues;
};

enum VTWorkFlags : uint32_t { VT_WORK_FLAG_EOS = 1u << 0 };

// A frame as a node produces it.
class VTWork : public VTAuxInfo {
 public:
  uint64_t mIndex = 0;
  uint32_t mFlags = 0;
  int64_t mValue = 0;
  VTPairList mPairs;
  std::vector<std::shared_ptr<void>> mReferences;
  std::shared_ptr<void> mPayload;

  bool isEos() const { return (mFlags & VT_WORK_FLAG_EOS) != 0; }
};

// The read-only copy of a work that travels downstream.
class VTSharedWork : public VTAuxInfo {
 public:
  // Copies every field of `work` and moves its payload out.
  explicit VTSharedWork(VTWork& work);

  uint64_t mIndex = 0;
  uint32_t mFlags = 0;
  int64_t mValue = 0;
  VTPairList mPairs;
  std::vector<std::shared_ptr<void>> mReferences;
  std::shared_ptr<void> mPayload;

  bool isEos() const { return (mFlags & VT_WORK_FLAG_EOS) != 0; }
};

using VTWorkList = std::list<std::unique_ptr<VTWork>>;
using VTSharedWorkList = std::list<std::shared_ptr<VTSharedWork>>;

// Ids of the node events.
enum VTNodeEvent : uint32_t {
  EVENT_START = 0,
  EVENT_SCHEDULE = 2,
  EVENT_WORKS_DONE = 3,
  EVENT_WORK_RELEASED = 4,
  EVENT_ERROR = 5,
  EVENT_COMPLETE = 6,
  EVENT_INPUT_DELAY = 256,
  EVENT_TOTAL_DELAY = 257,
  EVENT_DO_WORK = 512,
  EVENT_FLUSH = 513,
  EVENT_DRAIN = 514,
};

class VTPort : public VTObject {
 public:
  using Format = std::string;
  enum Direction : uint32_t { kInput = 0, kOutput = 1 };

  VTPort(const std::string& name, Direction direction, const Format& format,
         std::shared_ptr<ovcodec2::EventHandler> handler)
      : VTObject(name), mHandler(std::move(handler)), mDirection(direction), mFormat(format) {}
  virtual bool isConnected() = 0;
  const Format& format() const { return mFormat; }

 protected:
  std::shared_ptr<ovcodec2::EventHandler> mHandler;
  std::recursive_mutex mLock;
  uint32_t mDirection;
  Format mFormat;
};

// What an output port offers its downstream ports.
class VTDelayListener {
 public:
  virtual void inputDelayChanged(const std::string& inputPort, uint32_t delay) = 0;
  virtual void totalDelayChanged(const std::string& inputPort, uint32_t delay) = 0;
  virtual ~VTDelayListener() = default;
};

class VTInputPort : public VTPort {
 public:
  // The works of one EVENT_DO_WORK.
  struct WorkInfo : public ovcodec2::BundleObject {
    explicit WorkInfo(VTSharedWorkList works) : mWorks(std::move(works)) {}
    VTSharedWorkList mWorks;
  };

  VTInputPort(const std::string& name, const Format& format,
              std::shared_ptr<ovcodec2::EventHandler> handler);
  bool isConnected() override;

  // 0; 13 when already connected or the formats differ; -2 for no upstream.
  VTError acceptUpstream(const Format& format, std::weak_ptr<VTDelayListener> upstream);
  // Store the delay and tell the upstream port: 0, or 2 when it is gone.
  VTError setInputDelay(uint32_t delay);
  VTError setTotalDelay(uint32_t delay);
  uint32_t inputDelay() const { return mInputDelay; }
  uint32_t totalDelay() const { return mTotalDelay; }
  // Post the works (EVENT_DO_WORK) or a flush to this port's node.
  VTError deliverWorks(const VTSharedWorkList& works);
  VTError postFlush();

 private:
  bool mConnected = false;
  std::weak_ptr<VTDelayListener> mUpstream;
  uint32_t mInputDelay = 1;
  uint32_t mTotalDelay = 1;
};

class VTOutputPort : public VTPort,
                     public VTDelayListener,
                     public std::enable_shared_from_this<VTOutputPort> {
 public:
  VTOutputPort(const std::string& name, const Format& format,
               std::shared_ptr<ovcodec2::EventHandler> handler);
  bool isConnected() override;
  void inputDelayChanged(const std::string& inputPort, uint32_t delay) override;
  void totalDelayChanged(const std::string& inputPort, uint32_t delay) override;

  // Result of the input port's `acceptUpstream`; -2 for a null port.
  VTError connect(const std::shared_ptr<VTInputPort>& downstream);
  // Every downstream port gets the same shared works; the first failure is
  // returned.
  VTError sendWorks(const VTSharedWorkList& works);
  VTError flush();
  // The larger of 1 and the largest downstream total delay.
  uint32_t portDelay();

 private:
  void delayChanged(std::unordered_map<std::string, uint32_t>& delays, const char* what,
                    uint32_t eventId, const std::string& inputPort, uint32_t delay);

  std::vector<std::shared_ptr<VTInputPort>> mDownstream;
  std::unordered_map<std::string, uint32_t> mDownstreamInputDelays;
  std::unordered_map<std::string, uint32_t> mDownstreamTotalDelays;
};

// Whom a node tells of completion and errors (the graph).
class VTListener {
 public:
  virtual void onComplete() = 0;
  virtual void onError(VTError code, const std::string& detail) = 0;
  virtual ~VTListener() = default;
};

class VTNodeDescriptor {
 public:
  struct Entry {
    std::string key;
    std::string value;
    uint32_t category = 0;  // 0 tuning, 1 command
    bool alternate = false;
    uint32_t reserved = 0;
    uint32_t frame = 0;
  };
  enum : uint32_t { kTuning = 0, kCommand = 1 };

  std::string type;
  std::string name;
  std::unordered_map<std::string, std::string> configs;
  std::vector<Entry> entries;
  VTPairList firstPairs;
  VTPairList secondPairs;
};

class VTNode : public VTObject {
 public:
  enum State : uint32_t {
    STATE_CREATED = 0,
    STATE_SETTING_UP = 1,
    STATE_SET_UP = 2,
    STATE_STARTED = 3,
    STATE_STOPPED = 4,
    STATE_TORN_DOWN = 5,
  };

  class ConfigStore {
   public:
    using FrameMap = std::unordered_map<uint64_t, VTPairList>;
    void init(std::unique_ptr<VTNodeDescriptor> descriptor);
    const std::unordered_map<std::string, std::string>& configs() const { return mConfigs; }
    // The frame's commands in entry order; the frame is then forgotten.
    VTPairList commandsAt(uint64_t frame);
    // The frame's tunings, the first value of a repeated key winning.
    std::unordered_map<std::string, std::string> tuningsAt(uint64_t frame) const;
    const FrameMap& alternateCommands() const { return mAltCommands; }
    const FrameMap& alternateTunings() const { return mAltTunings; }

   private:
    std::unordered_map<std::string, std::string> mConfigs;
    FrameMap mCommands;
    FrameMap mAltCommands;
    FrameMap mTunings;
    FrameMap mAltTunings;
  };

  class Handler : public ovcodec2::EventHandler {
   public:
    explicit Handler(VTNode* node) : mNode(node) {}
    int onEvent(const std::shared_ptr<ovcodec2::Event>& event) override;

   private:
    VTNode* mNode;
  };

  // Works an implementation finished outside `onProcess`.
  struct CompletedWorkInfo : public ovcodec2::BundleObject {
    explicit CompletedWorkInfo(VTWorkList works) : mWorks(std::move(works)) {}
    VTWorkList mWorks;
  };

  // Release hook of a shared work: tells the producer.
  struct DownstreamWorkTracker {
    std::weak_ptr<ovcodec2::EventHandler> mHandler;
    void operator()(VTSharedWork* work) const;
  };

  class Regulator : public VTObject, public std::enable_shared_from_this<Regulator> {
   public:
    Regulator(VTNode& node, uint32_t batchSize,
              const std::vector<std::pair<std::string, uint32_t>>& portDelays);
    VTError init();
    size_t maxDownstreamCapacity() const;
    size_t freeDownstreamCapacity() const;
    bool canScheduleWorks(size_t* nWorksReady);
    VTError schedule();
    VTError notifyCompletedWorks(VTWorkList works);
    VTError registerDownstreamWork(std::unique_ptr<VTWork> processedWork,
                                   std::shared_ptr<VTSharedWork>* workToDispatch);
    VTError registerInputWork(const std::shared_ptr<VTSharedWork>& inputWork,
                              std::shared_ptr<VTSharedWork>* trackedInputWork);
    VTError releaseDownstreamWork(uint64_t id);
    VTError notifyDownstreamTotalDelay(const std::string& portId, uint32_t delay);
    size_t trackedWorks() const { return mDownstreamWorksTracker.size(); }

   private:
    VTNode& mNode;
    std::weak_ptr<Regulator> mSelf;
    uint32_t mBatchSize;
    std::unordered_map<std::string, uint32_t> mPortDelays;
    std::atomic<uint64_t> mResourceId{0};
    std::set<uint64_t> mDownstreamWorksTracker;
    uint32_t mMaxDownstreamWorks = 0;
    uint64_t mNextWorkIndex = 0;
  };

  VTNode(const std::string& name, std::unique_ptr<VTNodeDescriptor> descriptor);
  ~VTNode() override;
  VTNode(const VTNode&) = delete;
  VTNode& operator=(const VTNode&) = delete;

  virtual std::vector<std::string> getPreferredAllocators();

  VTError setup();
  VTError start(std::weak_ptr<VTListener> listener);
  VTError stop();
  void teardown();
  void shutDown();

  VTError findInputPort(const std::string& name, std::shared_ptr<VTInputPort>* inputPort);
  VTError findOutputPort(const std::string& name, std::shared_ptr<VTOutputPort>* outPort);
  bool hasOutputPorts() const { return !mOutputPorts.empty(); }

  void setInputDelay(uint32_t delay);
  void setTotalDelay(uint32_t delay);

  virtual VTError countAvailablePendingInputWorks(size_t maximum, size_t* count, bool* eos);
  virtual VTError getPendingInputWorks(size_t requestedCount, VTSharedWorkList* works);
  virtual VTError signalComplete();
  VTError signalError(VTError code, const std::string& detail);
  VTError returnWorks(VTWorkList works);

  VTError getInitConfig(const std::string& key, std::string* value);
  State state();
  const std::string& allocator() const { return mAllocator; }
  void setAllocator(const std::string& allocator) { mAllocator = allocator; }

  VTError handleMessage(const std::shared_ptr<ovcodec2::Event>& event);

 protected:
  virtual VTError onSetup() = 0;
  virtual VTError onStart() = 0;
  virtual VTError onStop() = 0;
  virtual VTError onProcess(VTSharedWorkList inputWorks, VTWorkList* outputWorks) = 0;
  virtual VTError onDrain() = 0;
  virtual VTError onFlush() = 0;

  VTError addInputPort(const std::string& name, const VTPort::Format& format);
  VTError addOutputPort(const std::string& name, const VTPort::Format& format);
  // Posts an event to this node's own queue (tests and implementations).
  VTError postEvent(std::shared_ptr<ovcodec2::Event> event, bool sync);

  ConfigStore mConfigStore;
  VTPairList mFirstPairs;
  VTPairList mSecondPairs;
  std::weak_ptr<VTListener> mListener;
  std::shared_ptr<ovcodec2::EventQueue> mEventQueue;
  std::shared_ptr<Handler> mHandler;
  std::shared_ptr<Regulator> mRegulator;
  std::mutex mLock;
  State mState = STATE_CREATED;
  std::vector<std::shared_ptr<VTInputPort>> mInputPorts;
  std::vector<std::shared_ptr<VTOutputPort>> mOutputPorts;
  std::string mAllocator = "any";
  VTSharedWorkList mPendingInputWorks;
};

class VTNodeBaseFactory {
 public:
  explicit VTNodeBaseFactory(const std::string& type);
  virtual VTError create(const std::string& name, std::unique_ptr<VTNodeDescriptor> descriptor,
                         std::unique_ptr<VTNode>* node) = 0;
  virtual ~VTNodeBaseFactory() = default;
};

class VTNodeRegistry {
 public:
  static VTError RegisterFactory(const std::string& type, VTNodeBaseFactory* factory);
  static VTError Create(const std::string& name, std::unique_ptr<VTNodeDescriptor> descriptor,
                        std::unique_ptr<VTNode>* node);
  static VTError ListRegisteredNodeTypes(std::vector<std::string>* list);

 private:
  static std::mutex& Lock();
  static std::unordered_map<std::string, VTNodeBaseFactory*>& Factories();
};

// Reads a typed item of an event's bundle: 0, 6 when missing, 22 for
// another type.
VTError vtGetItem(const ovcodec2::Event& event, const std::string& name, uint32_t* out);
VTError vtGetItem(const ovcodec2::Event& event, const std::string& name, uint64_t* out);
VTError vtGetItem(const ovcodec2::Event& event, const std::string& name, std::string* out);
VTError vtGetItem(const ovcodec2::Event& event, const std::string& name,
                  std::shared_ptr<ovcodec2::BundleObject>* out);
// Puts an item: 0, or 14 (logged) when the bundle refuses it.
VTError vtPutItem(ovcodec2::Event& event, const std::string& name, ovcodec2::Bundle::Item value);

template <typename T>
VTError VTAuxInfo::get(const std::string& key, T* val) const {
  if (val == nullptr) {
    if (gVTLogLevel & VT_LOG_ERROR) {
      __android_log_print(ANDROID_LOG_ERROR, "OvTest:VTNode", "%s : Line# %d", "val == nullptr",
                          __LINE__);
    }
    return VT_NULL;
  }
  auto it = mValues.find(key);
  if (it == mValues.end()) {
    return VT_NOT_FOUND;
  }
  const T* typed = std::any_cast<T>(&it->second);
  if (typed == nullptr) {
    if (gVTLogLevel & VT_LOG_ERROR) {
      __android_log_print(ANDROID_LOG_ERROR, "OvTest:VTNode",
                          "VTAuxInfo::get : %s stored with different type !", key.c_str());
    }
    return VT_FAIL;
  }
  *val = *typed;
  return VT_OK;
}

template <typename T>
VTError VTAuxInfo::put(const std::string& key, const T& value) {
  auto it = mValues.find(key);
  if (it != mValues.end() && std::any_cast<T>(&it->second) == nullptr) {
    if (gVTLogLevel & VT_LOG_ERROR) {
      __android_log_print(ANDROID_LOG_ERROR, "OvTest:VTNode",
                          "VTAuxInfo: cannot overwrite '%s' stored with a different type!",
                          key.c_str());
    }
    return VT_FAIL;
  }
  mValues[key] = value;
  return VT_OK;
}

}  // namespace ovtest
