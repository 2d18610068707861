#pragma once

// What the expression fuzz targets and their seed generator share: an
// engine with a trove, a view, and a run of every function of the view's
// block as an expression's main and activation function.

#include <cstdint>
#include <cstring>

#include "svgml/svgml_fuzz_engine.h"
#include "trove/trove.h"
#include "tvx/tvx.h"

namespace tvx_fuzz {

struct Engine : svgml_fuzz::Engine {
  trove* store;
  svgml* view;

  Engine() : store(create_trove(ctx)), view(nullptr) {
    glueSetTrove(ctx, store);
    view = create_svgml(ctx, "/faces/fuzz.svgml", 300, 300, 0, nullptr, nullptr, nullptr, nullptr);
    trove_value_block block{};
    block.type = kTroveU8;
    block.value[0] = 42;
    int id = 0;
    register_trove_value(store, "battery", &block, &id);
  }
  ~Engine() {
    if (view != nullptr) delete_svgml(view);
    view = nullptr;
    glueSetTrove(ctx, nullptr);
    delete_trove(store);
  }

  // Evaluates and activates up to `limit` functions of the view's block.
  void RunAll(uint32_t functions, uint32_t limit) {
    alignas(8) uint8_t record[128] = {};
    for (uint32_t f = 0; f < functions && f < limit; ++f) {
      uint16_t number = static_cast<uint16_t>(f);
      std::memcpy(record + kTvxExpressionMain, &number, 2);
      std::memcpy(record + kTvxExpressionActivation, &number, 2);
      char buffer[kTvxPoolSize];
      tvx::EvaluateResult result =
          tvx::Evaluate(view, 0, reinterpret_cast<svgelement*>(record), buffer, sizeof(buffer));
      // The text lies in the pool, the name buffer or static storage.
      for (size_t i = 0; i < result.text.size; ++i) (void)*(volatile const char*)(result.text.data + i);
      tvx::Activate(view, reinterpret_cast<svgelement*>(record));
    }
  }
};

}  // namespace tvx_fuzz
