/*
 * Joins an error's chain, outermost context first, into one line of text.
 */
#include "vibhal/error.h"

namespace vibhal {

std::string Error::ToString() const {
  std::string text;
  for (const std::string& line : chain_) {
    if (!text.empty()) text += ": ";
    text += line;
  }
  return text;
}

}  // namespace vibhal
