// Arbitrary bytecode blocks through the evaluator, as the low-power engine
// runs the blocks it receives: the block becomes the view's shared block
// and every function in it (up to a bound) is evaluated and activated.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "glue/glue_host_bridge.h"
#include "tvx/tvx_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  tvx_fuzz::Engine engine;
  svgml* view = engine.view;
  if (view == nullptr || size == 0) return 0;
  void* block = glueAllocMemory(engine.ctx, 4, static_cast<int>(size));
  if (block == nullptr) return 0;
  std::memcpy(block, data, size);
  view->record->bytecode = block;
  view->record->bytecode_size = static_cast<uint32_t>(size);
  view->record->bytecode_owned = 1;
  uint32_t functions = 0;
  if (size >= 12) std::memcpy(&functions, data + 8, 4);
  engine.RunAll(functions, 32);
  return 0;
}
