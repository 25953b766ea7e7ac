// The process entry: arguments in, the run's exit status out.
#include <iostream>

#include "resequence/driver.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  sequr::RunState st(std::cin, std::cout, std::cerr);
  return sequr::run(st, argc, argv);
}
