// SPDX-License-Identifier: MIT
// Exits with the status given as its first argument (0 without one): the
// tests of the scripts that run test programs show that a failing status
// comes through them.
#include <cstdlib>

int main(int argc, char** argv) { return argc > 1 ? std::atoi(argv[1]) : 0; }
