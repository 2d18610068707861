// Hand-over from start-up to main (MCU).

#include "boot/startup.h"

extern void __libc_init_array(void);
extern int main(void);
extern void vek_boot_UnexpectedReturnFromMain(void) __attribute__((noreturn));

void SystemStart(void) {
  __libc_init_array();
  main();
  vek_boot_UnexpectedReturnFromMain();
}

// Called by __libc_init_array between the preinit and init lists; this image
// has nothing to run there.
void _init(void) {}
void _fini(void) {}
