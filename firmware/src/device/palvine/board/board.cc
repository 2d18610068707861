#define PW_LOG_MODULE_NAME "BOARD"

#include "xrb/board.h"

namespace xrb {

Board& Board::Instance() {
  static Board board;
  return board;
}

void Board::Init() {}

void Board::PostSchedulerInit() {}

}  // namespace xrb
