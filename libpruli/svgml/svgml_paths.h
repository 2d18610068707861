#pragma once

// The resource folder of paths that files and views name. A path that a
// view's markup names (a link, an import, a style sheet, an image) or that
// the API names against a view (a view opened from another) is resolved
// against the path of the file that names it, and must stay in that file's
// folder: no ".." step, and an absolute path, a mount or scheme prefix or a
// drive letter only when it begins with that folder. Only the host's own
// paths (a view without a parent) set a folder of their own.

#ifdef __cplusplus
extern "C" {
#endif

// 1 when `path` (as make_svgml_path gives it) lies in the folder of `base`
// (the text of `base` up to its last "/" or "\", before any "#"), else 0.
int is_svgml_path_in_folder(const char* base, const char* path);

// 0 when the path lies in the folder; else logs "Path outside the resource
// folder" (the path, and the base as its location) and returns 13.
int check_svgml_path_in_folder(const char* base, const char* path);

#ifdef __cplusplus
}
#endif
