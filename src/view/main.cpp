#include <iostream>
#include <string>
#include <vector>

#include "view/cli.h"

int main(int argc, char** argv) {
  return quorvel::view::runView(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                std::cerr);
}
