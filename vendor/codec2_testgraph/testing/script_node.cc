#include "ovtest_testing/script_node.h"

#include <chrono>
#include <thread>

namespace ovtest::testing {
namespace {

constexpr uint32_t kBarrierEvent = 0x7E57;
constexpr int kMaxSettleRounds = 200;
constexpr int kStableRounds = 3;

std::mutex& ScriptsMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::map<std::string, Script>& Scripts() {
  static auto* scripts = new std::map<std::string, Script>;
  return *scripts;
}

class ScriptFactory : public VTNodeBaseFactory {
 public:
  ScriptFactory() : VTNodeBaseFactory("script") {}
  VTError create(const std::string& name, std::unique_ptr<VTNodeDescriptor> descriptor,
                 std::unique_ptr<VTNode>* node) override {
    Script script;
    {
      std::lock_guard<std::mutex> lock(ScriptsMutex());
      auto it = Scripts().find(descriptor->name);
      if (it != Scripts().end()) {
        script = it->second;
      }
    }
    *node = std::make_unique<ScriptNode>(name, std::move(descriptor), std::move(script));
    return VT_OK;
  }
};

ScriptFactory gScriptFactory;

}  // namespace

void SetScript(const std::string& name, Script script) {
  std::lock_guard<std::mutex> lock(ScriptsMutex());
  Scripts()[name] = std::move(script);
}

void ClearScripts() {
  std::lock_guard<std::mutex> lock(ScriptsMutex());
  Scripts().clear();
}

ScriptNode::ScriptNode(const std::string& name, std::unique_ptr<VTNodeDescriptor> descriptor,
                       Script script)
    : VTNode(name, std::move(descriptor)), mScript(std::move(script)) {}

VTError ScriptNode::onSetup() {
  for (const auto& [port, format] : mScript.inputs) {
    if (VTError ret = addInputPort(port, format); ret != VT_OK) return ret;
  }
  for (const auto& [port, format] : mScript.outputs) {
    if (VTError ret = addOutputPort(port, format); ret != VT_OK) return ret;
  }
  if (mScript.totalDelay != 0) {
    setTotalDelay(mScript.totalDelay);
  }
  return mScript.setupResult;
}

VTError ScriptNode::countAvailablePendingInputWorks(size_t maximum, size_t* count, bool* eos) {
  if (mScript.frames == 0) {
    if (mScript.probe) {
      size_t probed = 0;
      bool probedEnd = false;
      VTNode::countAvailablePendingInputWorks(5, &probed, &probedEnd);
      if (probed > 0) {
        probedCount = probed;
        probedEos = probedEnd;
        VTSharedWorkList none;
        probedTooMany = VTNode::getPendingInputWorks(4, &none);
      }
    }
    return VTNode::countAvailablePendingInputWorks(maximum, count, eos);
  }
  if (count == nullptr || eos == nullptr) return VT_NULL;
  const int left = mScript.frames - mOffered;
  *count = left > 0 ? 1 : 0;
  *eos = left == 1;
  return VT_OK;
}

VTError ScriptNode::getPendingInputWorks(size_t requestedCount, VTSharedWorkList* works) {
  if (mScript.frames == 0) {
    return VTNode::getPendingInputWorks(requestedCount, works);
  }
  if (works == nullptr) return VT_NULL;
  works->clear();
  VTWork input;
  input.mValue = mOffered;
  input.mFlags = mOffered + 1 == mScript.frames ? uint32_t{VT_WORK_FLAG_EOS} : 0u;
  mOffered++;
  works->push_back(std::make_shared<VTSharedWork>(input));
  return VT_OK;
}

VTError ScriptNode::onProcess(VTSharedWorkList inputWorks, VTWorkList* outputWorks) {
  processCalls++;
  lastBatch = inputWorks.size();
  if (mScript.process) {
    return mScript.process(inputWorks, outputWorks);
  }
  if (!hasOutputPorts()) {
    bool eos = false;
    for (auto& work : inputWorks) {
      received++;
      values.push_back(work->mValue);
      if (mScript.check && !mScript.check(*work)) rejected++;
      eos = eos || work->isEos();
      if (mScript.holdInputs) held.push_back(work);
    }
    if (eos && mScript.completeOnEos) signalComplete();
    return VT_OK;
  }
  for (auto& work : inputWorks) {
    if (mScript.frames == 0) received++;
    auto out = std::make_unique<VTWork>();
    out->mValue = work->mValue;
    out->mFlags = work->mFlags;
    out->mPayload = work->mPayload;
    outputWorks->push_back(std::move(out));
    produced++;
  }
  return VT_OK;
}

VTError ScriptNode::onDrain() {
  drains++;
  if (mScript.drain) mScript.drain(*this);
  return VT_OK;
}

void ScriptNode::ReleaseHeld() { held.clear(); }

VTError ScriptNode::Barrier() { return Post(kBarrierEvent, true); }

VTError ScriptNode::Post(uint32_t id, bool sync) {
  return postEvent(std::make_shared<ovcodec2::Event>(id), sync);
}

void Settle(const std::vector<ScriptNode*>& nodes) {
  // The graph starts its nodes on its own thread: wait for that first.
  for (ScriptNode* node : nodes) {
    while (node->state() < VTNode::STATE_STARTED) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::vector<int> last;
  int stable = 0;
  for (int round = 0; round < kMaxSettleRounds && stable < kStableRounds; round++) {
    std::vector<int> now;
    for (ScriptNode* node : nodes) {
      node->Barrier();
      now.push_back(node->produced);
      now.push_back(node->received);
      now.push_back(node->processCalls);
    }
    stable = now == last ? stable + 1 : 0;
    last = now;
  }
}

void RecordingListener::onError(const std::string& error) {
  std::lock_guard<std::mutex> lock(mMutex);
  mSequence.push_back(error);
}

void RecordingListener::onComplete() {
  std::lock_guard<std::mutex> lock(mMutex);
  mSequence.push_back("complete");
  mComplete = true;
  mCv.notify_all();
}

void RecordingListener::WaitComplete() {
  std::unique_lock<std::mutex> lock(mMutex);
  mCv.wait(lock, [this] { return mComplete; });
}

std::vector<std::string> RecordingListener::Errors() {
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<std::string> errors;
  for (const auto& entry : mSequence) {
    if (entry != "complete") errors.push_back(entry);
  }
  return errors;
}

bool RecordingListener::Completed() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mComplete;
}

std::vector<std::string> RecordingListener::Sequence() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mSequence;
}

VTGraphInfo MakeGraph(const std::string& graphName, const std::vector<std::string>& nodeNames,
                      std::unordered_map<std::string, std::vector<std::string>> connections) {
  VTGraphInfo info;
  info.name = graphName;
  for (const auto& name : nodeNames) {
    auto descriptor = std::make_unique<VTNodeDescriptor>();
    descriptor->type = "script";
    descriptor->name = name;
    info.nodes.push_back(std::move(descriptor));
  }
  info.connections = std::move(connections);
  return info;
}

ScriptNode* NodeOf(const VTGraph& graph, const std::string& shortName) {
  for (const auto& node : graph.nodes()) {
    if (node->name() == graph.name() + "." + shortName) {
      return static_cast<ScriptNode*>(node.get());
    }
  }
  return nullptr;
}

}  // namespace ovtest::testing
