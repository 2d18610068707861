// se_rival_client: a second client trusted application for the end-to-end
// tests of the board's TEE, registered beside se_client_ta under a UUID of
// its own. It drives one se_access_ta object from the session lines on its
// standard input (tee/se_access_ta/tools/tessl_client.h) and answers each on
// its standard output; at the end of its input it leaves holding whatever it
// holds, as a client that goes away does.
#include <cstdio>

#include "pathroot/pathroot.h"
#include "tessl_client.h"

int main() {
  se_client::TesslClient tee;
  if (!tee.Connect(vek::pathroot::Resolve(xtee::tessl_wire::kDefaultSocket))) {
    std::fprintf(stderr, "se_rival_client: no TEE at %s\n", xtee::tessl_wire::kDefaultSocket);
    return 1;
  }
  return se_client::RunSession(tee, stdin, stdout);
}
