// The first entry of every image's token database: the module-name domain
// with an empty string.
#include "pw_tokenizer/tokenize.h"

namespace pw::tokenizer::internal {

[[gnu::used, gnu::aligned(1),
  gnu::section(
      ".pw_tokenizer.entries.header")]] _PW_TOKENIZER_NO_ASAN constexpr auto kModuleNamesHeader =
    MakeEntry(kLogModuleNamesDomain, "");

}  // namespace pw::tokenizer::internal
