// The shared libraries' objects all come from their archives; this file
// gives each target a source of its own.
