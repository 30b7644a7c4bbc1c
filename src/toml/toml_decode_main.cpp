// zephra-toml-decode: the toml-test decoder interface. TOML on standard
// input; tagged JSON on standard output, or with --roundtrip the document
// rendered back. Invalid TOML: a message on standard error and status 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "core/errors.h"
#include "toml/document.h"
#include "toml/tagged_json.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// A short-lived process that builds one document: most of its time went to
// page faults (each heap page touched for the first time), not to parsing.
// Keep the heap in one growing arena instead of many small mmaps, never hand
// memory back before exit, and ask for transparent huge pages over it so one
// fault maps 2 MiB instead of 4 KiB. Where huge pages are off, madvise is a
// harmless no-op and only the malloc settings apply.
void tune_heap_for_one_document() {
#if defined(__linux__) && defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // The first allocation grows the heap by the padding above; everything from
  // the first 2 MiB boundary inside it to the heap's end may use huge pages.
  void* first = std::malloc(1 << 20);
  if (!first) return;
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(first) + kHuge - 1) & ~(kHuge - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (to != static_cast<std::uintptr_t>(-1) && from < to) {
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  std::free(first);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  bool roundtrip = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--roundtrip") == 0) {
      roundtrip = true;
    } else {
      std::fprintf(stderr, "usage: %s [--roundtrip] < file.toml\n", argv[0]);
      return 2;
    }
  }
  tune_heap_for_one_document();
  // Read in large blocks: a character at a time through a stream buffer cost
  // an eighth of the whole round trip of a 1 MiB file.
  std::string text;
  char block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, stdin)) > 0;) text.append(block, n);
  if (std::ferror(stdin)) {
    std::fprintf(stderr, "cannot read standard input\n");
    return 1;
  }
  try {
    // The process ends right after writing: freeing the document node by node
    // would only cost time, so it is left to the exit (held by a static, so
    // leak checkers still see it reachable).
    static const auto* doc = new zephra::toml::Document(zephra::toml::Document::parse(text));
    if (roundtrip) {
      const std::string out = doc->render();
      std::fwrite(out.data(), 1, out.size(), stdout);
    } else {
      std::cout << zephra::toml::tagged_json(doc->to_plain()).dump(2) << '\n';
    }
    std::fflush(stdout);
  } catch (const zephra::MalformedDataError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
