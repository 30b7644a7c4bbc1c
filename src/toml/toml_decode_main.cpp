// zephra-toml-decode: the toml-test decoder interface. TOML on standard
// input; tagged JSON on standard output, or with --roundtrip the document
// rendered back. Invalid TOML: a message on standard error and status 1.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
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
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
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
