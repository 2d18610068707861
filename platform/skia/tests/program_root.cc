// Test programs of the stand-in provide the path root that the binder
// library (under hardware buffers) expects from its program.
#include <pathroot/pathroot.h>

[[gnu::used]] static std::string (*const kProgramRoot)() = &vek::pathroot::Root;
