// The firmware's back end of the log facade: tokenizes every call (the
// facade passes the token of its packed format string) and hands the
// message to the tokenized log handler. Calls without a token (from C) go
// to the string handler. A call compiled with PW_LOG_TOKENIZED_CALLS (the
// MCU build) passes its metadata word ready-made instead of the parts it is
// made of. An image links this object in place of the facade's text back
// end.

#include <cstdarg>

#include "pw_log/log.h"
#include "pw_log_string/handler.h"
#include "pw_log_tokenized/handler.h"
#include "pw_log_tokenized/metadata.h"
#include "pw_tokenizer/encode_args.h"
#include "pw_tokenizer/hash.h"
#include "vek/log/log.h"

namespace {

void HandleTokenized(uint32_t token, uint32_t metadata, const char* format, va_list args) {
  std::byte message[vek::log::kTokenizedMessageSize];
  const size_t size =
      pw::tokenizer::EncodeMessage(token, format, args, pw::span<std::byte>(message));
  pw_log_tokenized_HandleLog(metadata, reinterpret_cast<const uint8_t*>(message), size);
}

}  // namespace

extern "C" void pw_log_backend_Log(uint32_t token, int level, const char* module, unsigned flags,
                                   const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (token == 0) {
    pw_log_string_HandleMessageVaList(level, flags, module, file, line, format, args);
    va_end(args);
    return;
  }
  const uint32_t module_token = pw::tokenizer::Hash(module == nullptr ? "" : module);
  const auto metadata = pw::log_tokenized::Metadata::Set(static_cast<uint32_t>(level), module_token,
                                                         flags, static_cast<uint32_t>(line));
  HandleTokenized(token, metadata.value(), format, args);
  va_end(args);
}

extern "C" void pw_log_backend_LogTokenized(uint32_t token, uint32_t metadata, const char* format,
                                            ...) {
  va_list args;
  va_start(args, format);
  HandleTokenized(token, metadata, format, args);
  va_end(args);
}
