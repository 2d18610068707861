// pruliSendElementPositionData: a position record as "setdata" from one
// element to another.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_send_element_position_data_function(void) {}

extern "C" {

int pruliSendElementPositionData(svgml* view, uint32_t source, uint32_t target, int64_t time,
                                 int32_t tag, int32_t x, int32_t y) {
  static constexpr char kFunction[] = "pruliSendElementPositionData";
  pruliapi::Enter(view, kFunction);
  const int32_t record[3] = {0x0004000C, x, y};
  return pruliapi::SendRecord(view, source, target, time, pruliapi::kRequestSetData, tag,
                              sizeof(record), record, kFunction);
}

}  // extern "C"
