/*
 * Loads a whole test nanoapp file into memory; a file that can't be opened fails the test without
 * stopping it.
 */
#include <fstream>
#include <iterator>

#include "fixture.h"
#include "gtest/gtest.h"

namespace chre_loader_test {

Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(CHRE_LOADER_FIXTURE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace chre_loader_test
