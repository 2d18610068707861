// The shared library's objects all come from the ba_parser archive; this
// file gives the target a source of its own.
