// SPDX-License-Identifier: MIT
// Prints the console's output code page: what a program started after the
// CLI in the same console would find.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("code-page=%u\n", GetConsoleOutputCP());
  return 0;
}
