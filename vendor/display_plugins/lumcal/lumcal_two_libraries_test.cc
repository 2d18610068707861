// Both lumcal libraries loaded into one process with their symbols global:
// each entry point still answers with its own library's objects.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "lumcal/lumcal_entry_points.h"

namespace {

std::string LibraryOf(const void* object) {
  Dl_info info{};
  // The object's first word is its virtual table, which lives in the
  // library whose code built it.
  void* vtable = *static_cast<void* const*>(object);
  if (dladdr(vtable, &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

TEST(LumcalTwoLibraries, EachEntryPointBuildsItsOwnLibrarysObjects) {
  const std::string dir = VEK_PLUGIN_DIR;
  void* algo = dlopen((dir + "/liblumcal_algorithm_adapter.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(algo, nullptr) << dlerror();
  void* gcp = dlopen((dir + "/liblumcal_gcp_adapter.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(gcp, nullptr) << dlerror();
  struct Library {
    void* handle;
    const char* file;
  } libraries[] = {{algo, "liblumcal_algorithm_adapter.so"}, {gcp, "liblumcal_gcp_adapter.so"}};
  for (const Library& library : libraries) {
    auto create_adapter =
        reinterpret_cast<lumcal::LumcalIntf* (*)()>(dlsym(library.handle, "GetLumcalInterface"));
    auto create_cache = reinterpret_cast<lumcal::CachedDataManager* (*)()>(
        dlsym(library.handle, "GetLumcalCachedDataInterface"));
    ASSERT_NE(create_adapter, nullptr) << library.file;
    ASSERT_NE(create_cache, nullptr) << library.file;
    lumcal::LumcalIntf* adapter = create_adapter();
    lumcal::CachedDataManager* cache = create_cache();
    EXPECT_EQ(LibraryOf(adapter), library.file);
    EXPECT_EQ(LibraryOf(cache), library.file);
    delete cache;
    delete adapter;
  }
  dlclose(gcp);
  dlclose(algo);
}

}  // namespace
