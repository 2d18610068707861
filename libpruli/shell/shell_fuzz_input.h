#pragma once

// The shell fuzz target's input: the first byte picks the handler (even:
// test_date_time, odd: attribute_set), the rest is the argument words,
// separated by spaces as the console splits a line.

#include <string>
#include <vector>

namespace shell_fuzz {

inline constexpr int kMaxWords = 6;

// The command word and at most kMaxWords - 1 argument words.
inline std::vector<std::string> Words(const char* command, const std::string& text) {
  std::vector<std::string> words{command};
  std::string word;
  for (char c : text + ' ') {
    if (c != ' ') {
      word += c;
    } else if (!word.empty() && static_cast<int>(words.size()) < kMaxWords) {
      words.push_back(word);
      word.clear();
    } else {
      word.clear();
    }
  }
  return words;
}

// Valid inputs: (handler byte, argument words).
struct Seed {
  char handler;
  const char* words;
};
inline constexpr Seed kSeeds[] = {
    {0, ""},
    {0, "="},
    {0, "10:30"},
    {0, "8:05:00"},
    {0, "7"},
    {0, "12/25/24"},
    {0, "25.12.2024 8:05:00"},
    {0, "9:00 1-2-2025"},
    {0, "23:59:59 31/12/1999"},
    {1, "r fill blue"},
    {1, "r opacity 0.5"},
    {1, "t font-size 14"},
    {1, "g transform translate(3,4)"},
    {1, "nowhere fill red"},
};

}  // namespace shell_fuzz
