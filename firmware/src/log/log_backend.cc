// The firmware's back end of the log facade: tokenizes every call (the
// facade passes the token of its packed format string) and hands the
// message to the tokenized log handler. Calls without a token (from C) go
// to the string handler. An image links this object in place of the
// facade's text back end.

#include <cstdarg>

#include "pw_log/log.h"
#include "pw_log_string/handler.h"
#include "pw_log_tokenized/handler.h"
#include "pw_log_tokenized/metadata.h"
#include "pw_tokenizer/encode_args.h"
#include "pw_tokenizer/hash.h"
#include "vek/log/log.h"

extern "C" void pw_log_backend_Log(uint32_t token, int level, const char* module, unsigned flags,
                                   const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (token == 0) {
    pw_log_string_HandleMessageVaList(level, flags, module, file, line, format, args);
    va_end(args);
    return;
  }
  std::byte message[vek::log::kTokenizedMessageSize];
  const size_t size =
      pw::tokenizer::EncodeMessage(token, format, args, pw::span<std::byte>(message));
  va_end(args);
  const uint32_t module_token = pw::tokenizer::Hash(module == nullptr ? "" : module);
  const auto metadata = pw::log_tokenized::Metadata::Set(
      static_cast<uint32_t>(level), module_token, flags, static_cast<uint32_t>(line));
  pw_log_tokenized_HandleLog(metadata.value(), reinterpret_cast<const uint8_t*>(message), size);
}
