// Formula text through the expression compiler: each line of the input is
// one formula of a document; the block written at its end must be one the
// evaluator accepts, and every function in it runs. The first line is also
// compiled alone into the view data heap, as a formula set at run time is.
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/tvx_compiler.h"
#include "svgml/view_data.h"
#include "tvx/tvx_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx_fuzz::Engine engine;
  svgml* view = engine.view;
  if (view == nullptr) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  std::string first;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (first.empty()) first = line;
    uint16_t main = 0, activation = 0, mode = 0;
    uint32_t interval = 0;
    if (!line.empty()) {
      tvs_parse_compile_tvx(view, line.data(), static_cast<int>(line.size()), &main, &activation, &mode, &interval,
                            nullptr);
    }
    start = end + 1;
  }
  tvs_finish_tvx(view, nullptr);
  if (view->record->expression_context != nullptr) __builtin_trap();
  if (view->record->bytecode != nullptr) {
    if (!tvx::IsValidBlock(view->record->bytecode, view->record->bytecode_size)) __builtin_trap();
    uint32_t functions;
    std::memcpy(&functions, static_cast<const uint8_t*>(view->record->bytecode) + 8, 4);
    engine.RunAll(functions, 64);
  }
  if (!first.empty()) {
    uint16_t main = 0, activation = 0;
    if (tvs_parse_compile_tvx(view, first.data(), static_cast<int>(first.size()), &main, &activation, nullptr, nullptr,
                              nullptr) == 0) {
      uint32_t handle = 0;
      tvs_finish_tvx(view, &handle);
      if (handle != 0) {
        uint32_t block_size = 0;
        const void* block = get_view_data_pointer(view, handle, &block_size);
        if (block == nullptr) __builtin_trap();
        free_view_data(view, handle);
      }
    } else {
      tvs_discard_tvx(view);
    }
  }
  return 0;
}
