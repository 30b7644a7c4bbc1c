#include "core/text.h"

#include <system_error>

#include "core/errors.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace zephra {
namespace fs = std::filesystem;

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string decode_utf8_drop_bom(std::string_view bytes) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (bytes.starts_with(bom)) bytes.remove_prefix(3);
  // One mark is the limit; parsers that skip a mark of their own would
  // otherwise take a second one silently.
  if (bytes.starts_with(bom)) throw MalformedDataError("text starts with two byte-order marks");
  if (!is_valid_utf8(bytes)) throw MalformedDataError("text is not valid UTF-8");
  return std::string(bytes);
}

std::string decode_text(std::string_view bytes) {
  std::string text = decode_utf8_drop_bom(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string file_too_large_text(const fs::path& path) {
  return "O arquivo " + native_path_text(path) +
         " é grande demais para um arquivo de configuração (mais de 4 MB) e não foi lido. Ele foi "
         "preservado.";
}

std::string not_a_regular_file_text(const fs::path& path) {
  return "O arquivo " + native_path_text(path) +
         " não é um arquivo comum (é um pipe, um dispositivo ou outro tipo especial) e não foi lido. Ele foi "
         "preservado.";
}

std::string folder_in_place_text(const fs::path& path) {
  return "O caminho " + native_path_text(path) +
         " é uma pasta, não um arquivo comum, e não foi lido. Ele foi preservado.";
}

std::string link_loop_text(const fs::path& path) {
  return "O link simbólico " + native_path_text(path) +
         " não é um arquivo comum: ele leva de volta a si mesmo (um ciclo de links) e não foi lido. Ele foi "
         "preservado.";
}

std::string read_file_bytes(const fs::path& path) { return read_file_bytes(path, MAX_CONFIG_FILE_BYTES, path); }

std::string read_file_bytes(const fs::path& path, std::uintmax_t max_bytes, const fs::path& shown) {
  try {
    return platform::read_regular_file(path, max_bytes);
  } catch (const platform::FileRefused& refused) {
    if (refused.why == platform::FileRefused::Why::TooLarge)
      throw ZephraEngineError(file_too_large_text(shown));
    throw ZephraEngineError(not_a_regular_file_text(shown));
  } catch (const fs::filesystem_error& failure) {
    // Nothing was being saved: name what is in the file's place.
    if (failure.code() == std::errc::is_a_directory) throw ZephraEngineError(folder_in_place_text(shown));
    if (failure.code() == std::errc::too_many_symbolic_link_levels)
      throw ZephraEngineError(link_loop_text(shown));
    throw;
  }
}

std::string read_text_file(const fs::path& path) { return decode_text(read_file_bytes(path)); }

std::string native_path_text(const fs::path& path) {
  return platform::path_to_utf8(fs::path(path).make_preferred());
}

}  // namespace zephra
