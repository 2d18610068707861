#pragma once

// SVG path text: a reader that delivers the text as path elements and a
// writer sink that prints the commands it receives back as text.

#include <stdint.h>

#include "gl/path_sink.h"

// Reads SVG path data. The text need not be terminated: the length bounds
// it. Every failure of `next` moves the read position to the end.
class PathIteratorSVG : public PathIterator {
 public:
  PathIteratorSVG(const char* text, int length);

  void reset() override;
  int next(PathElement& element) override;
  bool atEnd() const override { return pos_ >= end_; }

  // Parameter count of a command (0 outside 3..20); EINVAL (reported) when
  // the output is missing.
  static int getParameterCount(int32_t command, int* count);
  // The command of a letter; a value start or whitespace gives 21
  // (PathCommandParameter); anything else EINVAL.
  static int getSvgPathCommand(char c, PathCommand* command);
  // Tab, line feed, carriage return and space.
  static bool isWhitespace(char c);
  // Characters that may begin a value where a command letter is expected.
  static bool isValue(char c);
  static void skipWhitespaces(const char*& text, int& remaining);
  static void skipWhitespacesAndComma(const char*& text, int& remaining);
  // Reads one number (optional sign, digits, decimal point, exponent) and the
  // separators after it; EINVAL when no number could be read.
  static int readParameter(const char*& text, int& remaining, float* value);

 private:
  int fail();

  const char* start_;
  const char* pos_;
  const char* end_;
  PathCommand previous_ = PathCommandNone;
};

// Prints the commands it receives as SVG path text into a caller's buffer,
// or only counts the characters when it has none. The last byte of the
// buffer always stays free for the terminator, and a number is never stored
// in part. Numbers use a fixed number of decimals (precision > 0), are
// rounded to integers (precision 0) or printed with six decimals (precision
// < 0); trailing zeros after a decimal point are dropped.
class PathWriterSVG : public PathSink {
 public:
  PathWriterSVG(char* buffer, int capacity, int precision);

  int begin() override;
  int end() override;
  int moveTo(float x, float y, bool absolute) override;
  int lineTo(float x, float y, bool absolute) override;
  int verticalLineTo(float y, bool absolute) override;
  int horizontalLineTo(float x, bool absolute) override;
  int quadTo(float x1, float y1, float x, float y, bool absolute) override;
  int cubicTo(float x1, float y1, float x2, float y2, float x, float y, bool absolute) override;
  int smoothQuadTo(float x, float y, bool absolute) override;
  int smoothCubicTo(float x2, float y2, float x, float y, bool absolute) override;
  int arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y, bool absolute) override;
  int close() override;

  int writeCommand(int32_t command, const float* values, int count);
  // Characters produced or needed so far, terminators included.
  int getLength() const { return length_; }
  int getSize() const { return capacity_; }

 private:
  void putChar(char c);
  void putNumber(float value);

  char* buffer_;
  int capacity_;
  int length_ = 0;
  bool integers_ = false;
  char format_[8];
};
