#pragma once

// composer_sim's scripts: one call a line, words separated by blanks, "#"
// starts a comment. The first word names the call; the rest are its
// arguments, each a word or a double-quoted text (no escapes).

#include <string>
#include <vector>

namespace composer {

struct ScriptLine {
  int number;  // 1-based line of the script
  std::vector<std::string> words;
};

struct ParsedScript {
  std::vector<ScriptLine> lines;
  std::string error;  // "line N: ..." when the script is malformed
};

ParsedScript ParseScript(const std::string& text);

}  // namespace composer
