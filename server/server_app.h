#pragma once
// ringshot-server's command line: options, the store and the world on it, the listener, and the
// run until a stop signal. Exit status 0 after a clean stop, 1 when the store or the address
// cannot be used, 2 for bad options.
namespace ringshot::server {

int RunServer(int argc, char** argv);

}  // namespace ringshot::server
