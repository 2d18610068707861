#pragma once

// A node type for tests and test programs, "script": what each node does
// is set by name in a script table before the graph is built.
//
// A node with `frames` > 0 is a source: it offers that many inputs of its
// own, the last one ending the stream, and makes one work per input. A node
// with output ports passes every input on as a new work with the same value
// and flags. A node without output ports is a sink: it counts its inputs,
// keeps them while `holdInputs` is set, and signals completion at the end of
// the stream.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ovtest/VTGraph.h"

namespace ovtest::testing {

struct Script {
  std::vector<std::string> allocators = {"any"};
  std::vector<std::pair<std::string, std::string>> inputs;   // name, format
  std::vector<std::pair<std::string, std::string>> outputs;  // name, format
  VTError setupResult = VT_OK;
  VTError startResult = VT_OK;
  int frames = 0;
  bool holdInputs = false;
  // A sink signals completion at the end of the stream.
  bool completeOnEos = true;
  // Counts the pending inputs with maximum 5, and asks for 4 of them, before
  // every scheduling decision (see probedCount and probedTooMany).
  bool probe = false;
  // Set on the sink's input ports during setup when not 0.
  uint32_t totalDelay = 0;
  // Replaces the pass-through of a node with output ports.
  std::function<VTError(VTSharedWorkList&, VTWorkList*)> process;
  // A sink's check of each input (`rejected` counts the failures).
  std::function<bool(const VTSharedWork&)> check;
  // Runs on the node's thread for EVENT_DRAIN (`drains` counts the calls).
  std::function<void(class ScriptNode&)> drain;
};

// Scripts by short node name (the descriptor's name).
void SetScript(const std::string& name, Script script);
void ClearScripts();

class ScriptNode : public VTNode {
 public:
  ScriptNode(const std::string& name, std::unique_ptr<VTNodeDescriptor> descriptor, Script script);

  std::vector<std::string> getPreferredAllocators() override { return mScript.allocators; }
  VTError countAvailablePendingInputWorks(size_t maximum, size_t* count, bool* eos) override;
  VTError getPendingInputWorks(size_t requestedCount, VTSharedWorkList* works) override;

  // Handled on the node's thread after everything posted before; gives the
  // handler's answer (95 for this unhandled id).
  VTError Barrier();
  VTError Post(uint32_t id, bool sync);
  VTError PostEvent(std::shared_ptr<ovcodec2::Event> event, bool sync) {
    return postEvent(std::move(event), sync);
  }
  ConfigStore& Configs() { return mConfigStore; }
  const VTPairList& FirstPairs() const { return mFirstPairs; }
  VTError AddInput(const std::string& name, const std::string& format) {
    return addInputPort(name, format);
  }
  VTError AddOutput(const std::string& name, const std::string& format) {
    return addOutputPort(name, format);
  }
  void ReleaseHeld();

  std::atomic<int> produced{0};
  std::atomic<int> received{0};
  std::atomic<int> processCalls{0};
  // Inputs of the last onProcess call.
  std::atomic<size_t> lastBatch{0};
  std::atomic<size_t> probedCount{0};
  std::atomic<bool> probedEos{false};
  std::atomic<VTError> probedTooMany{VT_OK};
  std::atomic<int> drains{0};
  std::atomic<int> rejected{0};
  std::vector<std::shared_ptr<VTSharedWork>> held;  // node thread only
  std::vector<int64_t> values;                      // node thread only

 protected:
  VTError onSetup() override;
  VTError onStart() override { return mScript.startResult; }
  VTError onStop() override { return VT_OK; }
  VTError onProcess(VTSharedWorkList inputWorks, VTWorkList* outputWorks) override;
  VTError onDrain() override;
  VTError onFlush() override { return VT_OK; }

 private:
  Script mScript;
  int mOffered = 0;
};

// Drives every node's queue until none of them changes its counters any
// more (bounded number of rounds).
void Settle(const std::vector<ScriptNode*>& nodes);

// A graph listener that records what it is told.
class RecordingListener : public VTGraph::Listener {
 public:
  void onError(const std::string& error) override;
  void onComplete() override;
  // Blocks until onComplete arrived.
  void WaitComplete();
  std::vector<std::string> Errors();
  bool Completed();
  // Errors and completion in the order they came, completion as "complete".
  std::vector<std::string> Sequence();

 private:
  std::mutex mMutex;
  std::condition_variable mCv;
  std::vector<std::string> mSequence;
  bool mComplete = false;
};

// A description of script nodes by name and type "script".
VTGraphInfo MakeGraph(const std::string& graphName, const std::vector<std::string>& nodeNames,
                      std::unordered_map<std::string, std::vector<std::string>> connections);

// The built graph's node of that short name.
ScriptNode* NodeOf(const VTGraph& graph, const std::string& shortName);

}  // namespace ovtest::testing
