// Test helper: rewrites one file with _atomic_write in an endless loop,
// alternating two large contents, so a test can kill it at random moments.
#include <cstdlib>
#include <iostream>

#include "core/files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zephra_atomic_writer FILE\n";
    return 2;
  }
  const std::string a(300000, 'A');
  const std::string b(200000, 'B');
  for (unsigned long i = 0;; ++i) zephra::_atomic_write(argv[1], (i % 2) ? a : b);
}
