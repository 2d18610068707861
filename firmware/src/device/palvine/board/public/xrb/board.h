#pragma once

namespace xrb {

// The one object that owns the board's drivers. `Init` runs from `main`
// before the scheduler; `PostSchedulerInit` from the init task.
class Board {
 public:
  static Board& Instance();

  void Init();
  void PostSchedulerInit();

 private:
  Board() = default;
};

}  // namespace xrb
