// Test helper: rewrites one file with _atomic_write in an endless loop,
// alternating two large contents, so a test can kill it at random moments.
// With --with-backups each rewrite is preceded by a _backup, as every
// rewriting operation does, and the contents hold a gateway key.
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/files.h"

int main(int argc, char** argv) {
  const bool with_backups = argc == 3 && std::string(argv[2]) == "--with-backups";
  if (argc != 2 && !with_backups) {
    std::cerr << "usage: zephra_atomic_writer FILE [--with-backups]\n";
    return 2;
  }
  if (with_backups) {
    const std::string a =
        "experimental_bearer_token = \"zp_test_CrashKeyA\"\n" + std::string(40000, 'A') + "\n";
    const std::string b =
        "experimental_bearer_token = \"zp_test_CrashKeyB\"\n" + std::string(30000, 'B') + "\n";
    for (unsigned long i = 0;; ++i) {
      zephra::_backup(argv[1]);
      zephra::_atomic_write(argv[1], (i % 2) ? a : b);
    }
  }
  const std::string a(300000, 'A');
  const std::string b(200000, 'B');
  for (unsigned long i = 0;; ++i) zephra::_atomic_write(argv[1], (i % 2) ? a : b);
}
