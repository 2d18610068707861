// pruliSendScrollPositionData: a scroll record as "setvalue" from one
// element to another.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_send_scroll_position_data_function(void) {}

extern "C" {

int pruliSendScrollPositionData(svgml* view, uint32_t source, uint32_t target, int64_t time,
                                int32_t first, int32_t second, int32_t third, int animate) {
  static constexpr char kFunction[] = "pruliSendScrollPositionData";
  pruliapi::Enter(view, kFunction);
  const int32_t record[4] = {0x00010010, first, second, third};
  // Observers take the scroll as they can: their answer is not the sender's.
  pruliapi::SendRecord(view, source, target, time, pruliapi::kRequestSetValue, 1,
                       pruliapi::AnimationMode(animate), record, kFunction);
  return 0;
}

}  // extern "C"
