// zephra-toml-decode: the toml-test decoder interface. TOML on standard
// input; tagged JSON on standard output, or with --roundtrip the document
// rendered back. Invalid TOML: a message on standard error and status 1.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/errors.h"
#include "toml/document.h"
#include "toml/tagged_json.h"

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
    const auto doc = zephra::toml::Document::parse(text);
    if (roundtrip) {
      const std::string out = doc.render();
      std::fwrite(out.data(), 1, out.size(), stdout);
    } else {
      std::cout << zephra::toml::tagged_json(doc.to_plain()).dump(2) << '\n';
    }
  } catch (const zephra::MalformedDataError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
