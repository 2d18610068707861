// (UTF helpers live with the paths in path.cc; this file anchors the
// renderer's text iterators of a later part.)
namespace lumet {
void utf_anchor() {}
}  // namespace lumet
