/*
 * Maps system paths to a temporary host directory while a TestRoot lives, so tests can create and
 * inspect device nodes as plain files. Each helper takes the system path and resolves it through
 * pathroot, as Host does.
 */
#pragma once

// A fresh path root per test, removed afterwards, with helpers to lay out
// and read files under it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pathroot/pathroot.h"

namespace mcu_supervisord::testing {

class TestRoot {
 public:
  // Must be built inside a running test, since the directory is named after the process and the
  // current test. The comma expression empties and recreates the directory before its path reaches
  // root_, which relies on dir_ being declared first.
  TestRoot()
      : dir_(std::filesystem::temp_directory_path() /
             ("mcu_supervisord_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        root_((std::filesystem::remove_all(dir_), std::filesystem::create_directories(dir_),
               dir_.string())) {}
  ~TestRoot() { std::filesystem::remove_all(dir_); }

  std::string Host(const std::string& system_path) const {
    return vek::pathroot::Resolve(system_path);
  }
  void Write(const std::string& system_path, const std::string& content) const {
    vek::pathroot::MakeParentDirs(system_path);
    std::ofstream out(Host(system_path), std::ios::binary | std::ios::trunc);
    out << content;
  }
  void MakeDir(const std::string& system_path) const {
    std::filesystem::create_directories(Host(system_path));
  }
  bool Exists(const std::string& system_path) const {
    return std::filesystem::exists(Host(system_path));
  }
  std::string Read(const std::string& system_path) const {
    std::ifstream in(Host(system_path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Gives the permission bits, or 0 if stat fails, so a missing file looks like one with mode 0.
  unsigned Mode(const std::string& system_path) const {
    struct stat info {};
    if (stat(Host(system_path).c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
  }

 private:
  std::filesystem::path dir_;
  vek::pathroot::ScopedRoot root_;
};

}  // namespace mcu_supervisord::testing
