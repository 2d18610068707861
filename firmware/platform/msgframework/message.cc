#include "vek/msgframework/message.h"

#include <cstring>

namespace vek::msgframework {

const void* Message::_Data() const {
  switch (kind_) {
    case PayloadKind::kPayload:
      return payload_.get();
    case PayloadKind::kValue:
      return &value_;
    default:
      return nullptr;
  }
}

void Message::Invalidate() {
  type_ = 0;
  destination_ = 0;
  source_ = 0;
  cookie_ = 0;
  kind_ = PayloadKind::kInvalid;
  value_ = 0;
  payload_.reset();
}

void Message::Sanitize() {
  const void* data = _Data();
  uint32_t first_word = 0;
  if (data != nullptr) {
    std::memcpy(&first_word, data, sizeof(first_word));
    kind_ = PayloadKind::kValue;
  } else if (kind_ != PayloadKind::kInvalid) {
    kind_ = PayloadKind::kNone;
  }
  value_ = first_word;
  payload_.reset();
}

}  // namespace vek::msgframework
