#include "platform/posix_system.h"
#include "run/run.h"

int main(int argc, char** argv) {
  quorvel::PosixSystem system;
  return quorvel::runQuorvel(system, argc - 1, argv + 1);
}
