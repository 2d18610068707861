// The builder: nodes from the registry, one allocator for all, setup and
// wiring; and the connection of two ports by name.

#include <cstdint>

#include "ovtest/VTGraph.h"

#define VT_LOG_TAG "OvTest:VTGraph"

namespace ovtest {
namespace {

// The rank of a candidate no node list holds; also the bar a score must
// get under to win.
constexpr int64_t kRejected = 0x7FFFFFFF;
constexpr char kAny[] = "any";
constexpr char kDefaultAllocator[] = "ovcodec2";

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  for (const auto& entry : list) {
    if (entry == name) {
      return true;
    }
  }
  return false;
}

// Position counted from 1, so lower is better. An "any" met before the candidate ranks it 1
// wherever that "any" stands: in {"dmabuf", "any"} the candidate "ovcodec2" gets 1.
int64_t Rank(const std::vector<std::string>& list, const std::string& candidate) {
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i] == candidate) {
      return static_cast<int64_t>(i + 1);
    }
    if (list[i] == kAny) {
      return 1;
    }
  }
  return kRejected;
}

// Does nothing, not even log, when the listener is already gone.
void ReportError(const std::weak_ptr<VTGraph::Listener>& weakListener, uint32_t code) {
  const char* name = vtErrorName(code);
  if (auto listener = weakListener.lock()) {
    VT_LOGE("Notifying Error: %s", name);
    listener->onError(name);
  }
}

}  // namespace

// Picks the allocator with the lowest product of ranks over all nodes. Returns "any" when no node
// is particular, which includes an empty node list, and an empty string when a node lists nothing
// or no candidate suits all.
std::string VTGraph::NegotiateAllocator(const std::vector<std::unique_ptr<VTNode>>& nodes) {
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> candidates;
  bool haveCandidates = false;
  for (const auto& node : nodes) {
    if (node == nullptr) {
      VT_LOG_FAILED("node == nullptr");
      return "";
    }
    lists.push_back(node->getPreferredAllocators());
    const auto& list = lists.back();
    if (list.empty()) {
      VT_LOGE("Node: %s does not list preferred allocators !", node->name().c_str());
      return "";
    }
    // The first list without "any" supplies the candidates. That is enough, because a name missing
    // from it would be rejected by that list anyway.
    if (!haveCandidates && !Contains(list, kAny)) {
      candidates = list;
      haveCandidates = true;
    }
  }
  if (!haveCandidates) {
    return kAny;
  }
  std::string best;
  int64_t bestScore = kRejected;
  for (const auto& candidate : candidates) {
    // Ranks of at most 0x7FFFFFFF: the product saturates at the bar, which a
    // rejected candidate can then never get under.
    int64_t score = 1;
    for (const auto& list : lists) {
      score *= Rank(list, candidate);
      if (score >= kRejected) {
        score = kRejected;
      }
    }
    // The strict comparison lets the earlier candidate win a tie. For {dmabuf, ovcodec2} and
    // {ovcodec2, dmabuf} both score 1 * 2 = 2, so dmabuf is chosen.
    if (score < bestScore) {
      bestScore = score;
      best = candidate;
    }
  }
  return best;
}

// Builds in fixed steps: create all nodes, agree on one allocator, set up, then connect. Any
// failure returns null. The descriptors are moved out of info, so the same info cannot be built a
// second time.
std::shared_ptr<VTGraph> VTGraph::BuildFromGraphInfo(VTGraphInfo& info,
                                                     std::weak_ptr<Listener> listener) {
  VT_LOGD("Builder: Build graph %zu", info.nodes.size());
  std::vector<std::unique_ptr<VTNode>> nodes;
  for (auto& descriptor : info.nodes) {
    const std::string nodeName = info.name + "." + (descriptor ? descriptor->name : std::string());
    std::unique_ptr<VTNode> node;
    VTNodeRegistry::Create(nodeName, std::move(descriptor), &node);
    if (!node) {
      VT_LOGE("Failed to create a node");
      ReportError(listener, NODE_NOT_FOUND);
      return nullptr;
    }
    nodes.push_back(std::move(node));
  }

  std::string allocator = NegotiateAllocator(nodes);
  VT_LOGD("Preferred allocator = %s", allocator.c_str());
  if (allocator == kAny) {
    allocator = kDefaultAllocator;
  }
  // This failure is only logged; unlike the others it sends the listener no error.
  if (allocator.empty()) {
    VT_LOGE("No compatible allocator found !");
    return nullptr;
  }

  for (const auto& node : nodes) {
    // The allocator is given before setup(), so a node can already use it there.
    node->setAllocator(allocator);
    if (node->setup() != VT_OK) {
      VT_LOGE("Failed to setup node[%s]", node->name().c_str());
      ReportError(listener, NODE_FAIL_INIT);
      return nullptr;
    }
  }

  auto graph = std::make_shared<VTGraph>(info.name, std::move(nodes), listener);
  // The graph keeps only a weak reference to itself; an owning one would stop it from ever being
  // destroyed.
  graph->mSelf = graph;
  for (const auto& [output, inputs] : info.connections) {
    for (const auto& input : inputs) {
      if (graph->connect(output, input) != VT_OK) {
        // The half-connected graph is released before the listener hears of the failure.
        graph.reset();
        ReportError(listener, GRAPH_BUILD_FAIL);
        return nullptr;
      }
    }
  }
  return graph;
}

// Looks for both ports in one pass over the nodes. The first node that has a name wins, so port
// names should be unique within a graph. A missing port and a refused connection both give
// VT_FAIL.
VTError VTGraph::connect(const std::string& outputPort, const std::string& inputPort) {
  VT_LOGD("connect %s -> %s", outputPort.c_str(), inputPort.c_str());
  std::shared_ptr<VTOutputPort> output;
  std::shared_ptr<VTInputPort> input;
  for (const auto& node : mNodes) {
    if (!input) {
      node->findInputPort(inputPort, &input);
    }
    if (!output) {
      node->findOutputPort(outputPort, &output);
    }
    if (input && output) {
      break;
    }
  }
  if (input && output && output->connect(input) == VT_OK) {
    VT_LOGD("Connect success");
    return VT_OK;
  }
  VT_LOGE("Connect failed");
  return VT_FAIL;
}

}  // namespace ovtest
