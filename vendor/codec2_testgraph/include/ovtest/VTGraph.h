#pragma once

// A codec test graph: its description, the builder and run control.
//
// `BuildFromGraphInfo` creates the nodes through the registry, negotiates
// one buffer allocator for all of them, sets them up and wires the ports.
// `runAsync` starts every node (last first) on the graph's own event queue,
// waits there until each sink (a node without output ports) has signalled
// completion or an error or `stop` ends the wait, tells the listener and
// stops the nodes. The graph stops but never tears down its nodes: that is
// the test program's duty before it drops the graph.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ovcodec2/event_queue.h"
#include "ovtest/VTNode.h"

namespace ovtest {

struct VTGraphInfo {
  std::string name;
  std::vector<std::unique_ptr<VTNodeDescriptor>> nodes;
  // Output port name -> the input ports it feeds.
  std::unordered_map<std::string, std::vector<std::string>> connections;
};

class VTGraph : public VTObject, public VTListener {
 public:
  class Listener {
   public:
    virtual void onError(const std::string& error) = 0;
    virtual void onComplete() = 0;
    virtual ~Listener() = default;
  };

  class EventHandler : public ovcodec2::EventHandler {
   public:
    explicit EventHandler(VTGraph* graph) : mGraph(graph) {}
    int onEvent(const std::shared_ptr<ovcodec2::Event>& event) override;

   private:
    VTGraph* mGraph;
  };

  enum Event : uint32_t { EVENT_RUN = 0, EVENT_STOP = 1 };

  // Empty on failure; the descriptors are moved out of `info`.
  static std::shared_ptr<VTGraph> BuildFromGraphInfo(VTGraphInfo& info,
                                                     std::weak_ptr<Listener> listener);
  // The allocator every node accepts best ("any" when all accept any; empty
  // when none qualifies).
  static std::string NegotiateAllocator(const std::vector<std::unique_ptr<VTNode>>& nodes);

  VTGraph(const std::string& name, std::vector<std::unique_ptr<VTNode>> nodes,
          std::weak_ptr<Listener> listener);
  ~VTGraph() override;

  VTError runAsync();
  VTError stop();
  VTError connect(const std::string& outputPort, const std::string& inputPort);
  VTError sort();
  VTError onEvent(const std::shared_ptr<ovcodec2::Event>& event);
  void waitForComplete(uint32_t count);
  void notifyError(const std::string& error);

  void onError(VTError code, const std::string& detail) override;
  void onComplete() override;

  const std::vector<std::unique_ptr<VTNode>>& nodes() const { return mNodes; }

 private:
  void handleRun();
  void handleStop();
  void wakeAll();

  std::weak_ptr<VTGraph> mSelf;
  std::shared_ptr<EventHandler> mHandler;
  std::shared_ptr<ovcodec2::EventQueue> mEventQueue;
  std::weak_ptr<Listener> mListener;
  std::vector<std::unique_ptr<VTNode>> mNodes;
  std::condition_variable mCompletion;
  std::mutex mLock;
  uint32_t mCompletionCount = 0;
  bool mWoken = false;
};

}  // namespace ovtest
