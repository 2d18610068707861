#pragma once

// A shared library opened at run time by base name: "hdrdynamic" opens
// "libhdrdynamic.so"; a name whose text after the last "." is "so" (any
// case) is opened as it stands. Opened RTLD_NOW | RTLD_LOCAL: the module's
// symbols resolve at once and stay out of the process's global scope.

namespace HdrLib {

class SharedModule {
 public:
  explicit SharedModule(const char* name);
  virtual ~SharedModule();
  SharedModule(const SharedModule&) = delete;
  SharedModule& operator=(const SharedModule&) = delete;

  // Closes an open handle first; false for a null name (handle untouched) or
  // a file the loader cannot open (logged).
  bool Load(const char* name);
  void Unload();
  // The symbol's address; null when not loaded or absent.
  void* GetProc(const char* symbol) const;
  bool Loaded() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace HdrLib
