/*
 * Splits script text into numbered lines of words. Blanks separate words, a hash outside quotes
 * starts a comment, and quotes keep blanks inside one word; lines without words are dropped but
 * still counted.
 */
#include "composer/script.h"

namespace composer {

ParsedScript ParseScript(const std::string& text) {
  ParsedScript script;
  size_t pos = 0;
  int number = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    ScriptLine parsed{number, {}};
    size_t i = 0;
    while (i < line.size()) {
      char c = line[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string::npos) {
          // Lines parsed so far are discarded, so an error never comes with a partial script.
          script.lines.clear();
          script.error = "line " + std::to_string(number) + ": unterminated text";
          return script;
        }
        parsed.words.push_back(line.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        size_t start = i;
        // A quote inside a word is an ordinary character here: a"b c" gives the words a"b and c".
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
               line[i] != '#') {
          ++i;
        }
        parsed.words.push_back(line.substr(start, i - start));
      }
    }
    if (!parsed.words.empty()) {
      script.lines.push_back(std::move(parsed));
    }
    if (end == text.size()) {
      break;
    }
  }
  return script;
}

}  // namespace composer
