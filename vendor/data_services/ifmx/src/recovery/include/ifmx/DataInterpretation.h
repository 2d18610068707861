#pragma once

// Record conversion for files of the data-services daemon: the bytes a record
// occupies in a file and back. Neither implementation holds state.

#include <string>

namespace Ifmx {

class DataInterpretation {
 public:
  virtual std::string convertTo(const char* data, int length) = 0;
  virtual std::string convertFrom(const char* data, int length) = 0;
  virtual unsigned convertToSize(unsigned length) = 0;
  virtual ~DataInterpretation() = default;
};

// Each byte as two uppercase hexadecimal digits; back, pairs parsed as one
// byte each (an odd last character ignored). Lengths stay below 2^30.
class Serializer : public DataInterpretation {
 public:
  std::string convertTo(const char* data, int length) override;
  std::string convertFrom(const char* data, int length) override;
  unsigned convertToSize(unsigned length) override;
};

// The bytes unchanged both ways.
class Binarizer : public DataInterpretation {
 public:
  std::string convertTo(const char* data, int length) override;
  std::string convertFrom(const char* data, int length) override;
  unsigned convertToSize(unsigned length) override;
};

}  // namespace Ifmx
