#define PW_LOG_MODULE_NAME "NanoappCliUtil"

#include "nanoapp_cli_util/request.pwpb.h"

#include "pw_log/log.h"

namespace nanoapp_cli_util::pwpb {

pw::Status IsbnNanoappRequest::Data::StreamDecoder::Read(Message& message) {
  pw::Status status;
  while ((status = decoder_.Next()).ok()) {
    switch (static_cast<Fields>(decoder_.FieldNumber().value())) {
      case Fields::kValue1: {
        pw::Result<int64_t> v = decoder_.ReadInt64();
        if (!v.ok()) return v.status();
        message.value_1 = v.value();
        break;
      }
      case Fields::kValue2: {
        pw::Result<int32_t> v = decoder_.ReadInt32();
        if (!v.ok()) return v.status();
        message.value_2 = v.value();
        break;
      }
      case Fields::kFlag1:
      case Fields::kFlag2: {
        pw::Result<bool> v = decoder_.ReadBool();
        if (!v.ok()) return v.status();
        (decoder_.FieldNumber().value() == 3 ? message.flag_1 : message.flag_2) = v.value();
        break;
      }
      default:
        break;
    }
  }
  return status.IsOutOfRange() ? pw::OkStatus() : status;
}

pw::Status PpgFoundNanoappRequest::Configuration::StreamDecoder::Read(Message& message) {
  pw::Status status;
  while ((status = decoder_.Next()).ok()) {
    switch (static_cast<Fields>(decoder_.FieldNumber().value())) {
      case Fields::kPpgFoundationConfig: {
        pw::Result<pw::ConstByteSpan> v = decoder_.ReadBytes();
        if (!v.ok()) return v.status();
        message.ppg_foundation_config = v.value();
        break;
      }
      case Fields::kValue: {
        pw::Result<uint32_t> v = decoder_.ReadUint32();
        if (!v.ok()) return v.status();
        message.value = v.value();
        break;
      }
      default:
        break;
    }
  }
  return status.IsOutOfRange() ? pw::OkStatus() : status;
}

pw::Result<Request::StreamDecoder> ReadFirstSubRequest(pw::ConstByteSpan body) {
  Request::StreamDecoder decoder(body);
  const pw::Status status = decoder.Next();
  if (!status.ok()) {
    PW_LOG_WARN("Dropping malformed utility request (%s)", status.str());
    return status.IsOutOfRange() ? pw::Status::NotFound() : status;
  }
  return decoder;
}

}  // namespace nanoapp_cli_util::pwpb
