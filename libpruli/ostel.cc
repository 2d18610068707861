// libostel: the application processor's build of the engine, made of the
// modules of the `pruli` library.
extern "C" void ostel_function(void) {}
