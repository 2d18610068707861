// A view's transfer to the peer engine and its rebuild there, in one
// process: the high-power engine's sends are handed straight to the
// low-power engine's receive entry (no carrier), so the figure is the two
// engines' own work: walking and packing the view, and rebuilding it element
// by element. The view holds a group of rectangles with five attributes
// each; the argument is the number of rectangles. "bytes_per_second" counts
// the headers and payloads of every message of one transfer.
#include <android/log.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "event/event_context.h"
#include "glue/glue.h"
#include "offload/offload.h"
#include "offload/offload_host.h"
#include "offload/offload_message.h"
#include "offload/view_operations.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "vek_bench/drives.h"

VEK_BENCH_DRIVES(
    "a view's transfer and rebuild between two engines in one process, the sends handed straight "
    "to the peer's receive entry: a shortcut that leaves the carrier out",
    "none: bytes a second of the engines' own work");

extern "C" int __android_log_set_minimum_priority(int priority);

namespace {

gluecontext* peer = nullptr;
int64_t bytes_sent = 0;

gluecontext* NewEngine(bool lopower) {
  gluecontext* ctx = glueCreate(nullptr);
  glueInitMultithreadingMutex(ctx);
  if (lopower) glueEnable(ctx, kGlueFeatureLowPowerRole, 1);
  offload_create(ctx);
  glueSetHandleContext(ctx, create_handle_context(ctx));
  glueSetEventContext(ctx, create_event_context(ctx, nullptr));
  return ctx;
}

void DeleteEngine(gluecontext* ctx) {
  offload_delete(ctx);
  while (glueGetSVGML(ctx) != nullptr) delete_svgml(static_cast<svgml*>(glueGetSVGML(ctx)));
  delete_temporary_handles(ctx);
  delete_handle_context(static_cast<svgml_handle_context*>(glueGetHandleContext(ctx)));
  glueSetHandleContext(ctx, nullptr);
  delete_event_context(ctx, static_cast<event_context*>(glueGetEventContext(ctx)));
  glueSetEventContext(ctx, nullptr);
  glueDelete(ctx);
}

void Set(svgml* view, uint32_t element, const char* name, const char* value) {
  uint32_t attribute = create_xml_elem_attribute_handle_from_string(
      view, element, name, static_cast<int>(std::strlen(name)));
  parse_and_set_xml_elem_attribute(view, element, attribute, value,
                                   static_cast<int>(std::strlen(value)));
}

svgml* BuildFace(gluecontext* ctx, int rectangles) {
  svgml* view = create_svgml(ctx, "face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  view->state_flags |= SVGML_STATE_READING;
  update_svgml_state(view);
  auto append = [&](uint32_t parent, uint32_t type) {
    uint32_t handle = append_xml_elem_to_svgml_buffer(view, parent, type);
    get_svgelem(view, handle, nullptr)->number = view->next_element_number++;
    return handle;
  };
  uint32_t root = append(0, SVGML_TYPE_SVG);
  Set(view, root, "id", "face");
  // The rectangles' temporary handles are dropped as they go; the group keeps
  // a persistent one.
  uint32_t group = promote_to_persistent_xml_elem_handle(view, append(root, SVGML_TYPE_G));
  for (int i = 0; i < rectangles; ++i) {
    uint32_t rect = append(group, SVGML_TYPE_RECT);
    Set(view, rect, "x", "10");
    Set(view, rect, "y", "20");
    Set(view, rect, "width", "120");
    Set(view, rect, "height", "30");
    Set(view, rect, "fill", "red");
    delete_temporary_handles(ctx);
  }
  update_svgml_state(view);
  return view;
}

void BM_SendAndRebuildView(benchmark::State& state) {
  __android_log_set_minimum_priority(ANDROID_LOG_WARN);
  offload_host host{};
  host.send_message = [](void*, gluecontext*, const uint8_t* header, int header_length,
                         const uint8_t* payload, int payload_length) {
    bytes_sent += header_length + payload_length;
    offload_message_callback(peer, header, header_length, const_cast<uint8_t*>(payload),
                             payload_length);
    return header_length + payload_length;
  };
  host.check_capability = [](void*, gluecontext*) { return 1; };
  host.get_version = [](void*, gluecontext*) { return TIVRO_OFFLOAD_VERSION; };
  const offload_host* previous = offload_host_attach(&host);
  gluecontext* hipower = NewEngine(false);
  peer = NewEngine(true);
  create_svgml(peer, "face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  glueLockMultithreadingMutex(hipower);
  svgml* view = BuildFace(hipower, static_cast<int>(state.range(0)));
  bytes_sent = 0;
  int64_t transfers = 0;
  for (auto _ : state) {
    if (send_view(view, nullptr) != 0) {
      state.SkipWithError("send_view failed");
      break;
    }
    delete_temporary_handles(peer);
    ++transfers;
  }
  glueUnlockMultithreadingMutex(hipower);
  state.SetBytesProcessed(bytes_sent);
  state.counters["elements_per_second"] = benchmark::Counter(
      static_cast<double>(transfers * (state.range(0) + 2)), benchmark::Counter::kIsRate);
  DeleteEngine(peer);
  DeleteEngine(hipower);
  offload_host_attach(previous);
}
BENCHMARK(BM_SendAndRebuildView)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
