#pragma once

// Utility requests from the host's command-line tool: the codecs generated
// from nanoapp_cli_util.proto and the step every nanoapp starts with. A
// caller steps with Next(), asks Field() which field it stands on and calls
// that field's reader or nested-decoder getter; every reader reports
// malformed bytes as a status, so a request from outside is dropped, never
// fatal.

#include "nanoapp_cli_util/nanoapp_cli_util.pwpb.h"
#include "pw_bytes/span.h"
#include "pw_result/result.h"

namespace nanoapp_cli_util::pwpb {

// The first sub-request of a utility request body: a decoder positioned on
// it. A body whose first field cannot be read is dropped with a log
// ("Dropping malformed utility request") and returned as the error.
pw::Result<Request::StreamDecoder> ReadFirstSubRequest(pw::ConstByteSpan body);

}  // namespace nanoapp_cli_util::pwpb
