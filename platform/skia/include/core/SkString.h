/*
 * Wraps a std::string so that a null C string becomes an empty one.
 */
#pragma once

#include <cstddef>
#include <string>

// A string of bytes.
class SkString {
 public:
  SkString() = default;
  explicit SkString(const char* text) : fStr(text != nullptr ? text : "") {}
  SkString(const char* text, size_t length) : fStr(text, length) {}
  const char* c_str() const { return fStr.c_str(); }
  size_t size() const { return fStr.size(); }
  bool isEmpty() const { return fStr.empty(); }
  // The comparison stops at the terminator of text, so a string holding a zero byte equals no
  // text.
  bool equals(const char* text) const { return text != nullptr && fStr == text; }

 private:
  std::string fStr;
};
