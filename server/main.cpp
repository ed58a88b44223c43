// ringshot-server: the game's shared world over HTTP.
#include "server/server_app.h"

int main(int argc, char** argv) { return ringshot::server::RunServer(argc, argv); }
