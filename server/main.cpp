// ringshot-server: the game's shared world over HTTP.
#include <malloc.h>

#include "server/server_app.h"

int main(int argc, char** argv) {
  // Requests are allocated on one thread and freed on another (the statistic writer answers for
  // the connection threads); glibc would give freed arena tops back at once with madvise, whose
  // TLB shootdowns across every core then cost more than the writes themselves.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return ringshot::server::RunServer(argc, argv);
}
