// Steps a decoder onto the first field of a request body, or logs and returns why it could not.
#define PW_LOG_MODULE_NAME "NanoappCliUtil"

#include "nanoapp_cli_util/request.h"

#include "pw_log/log.h"

namespace nanoapp_cli_util::pwpb {

pw::Result<Request::StreamDecoder> ReadFirstSubRequest(pw::ConstByteSpan body) {
  Request::StreamDecoder decoder(body);
  const pw::Status status = decoder.Next();
  if (!status.ok()) {
    PW_LOG_WARN("Dropping malformed utility request (%s)", status.str());
    // Next() returns OutOfRange on an empty body, which callers get as NotFound.
    return status.IsOutOfRange() ? pw::Status::NotFound() : status;
  }
  return decoder;
}

}  // namespace nanoapp_cli_util::pwpb
