/*
 * Reads small files and turns their bytes into checked text. A read first sweeps the folder for
 * leftovers, then fetches the bytes and translates failures into messages naming the path the user
 * knows. Decoding drops a byte-order mark, validates the UTF-8 and only then, for text files,
 * unifies line ends. A separate filter finds or removes characters that could disturb a display,
 * using the same validator one character at a time.
 */
#include "core/text.h"

#include <system_error>

#include "core/coded_error.h"
#include "core/errors.h"
#include "core/temporaries.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/os_error.h"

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
    // C0 and C1 could only start overlong forms of ASCII, and F5 upwards would pass U+10FFFF, so
    // neither is accepted as a lead byte.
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
    // Must come before the loop, which reads up to len - 1 bytes past the lead.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The bit pattern alone admits values that UTF-8 forbids. E0 80 80 yields 0, an overlong form;
    // ED A0 80 yields 0xD800, a surrogate; F4 90 80 80 yields 0x110000, past the last code point.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

bool is_control_or_bidi(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

// Calls `keep(offset, length)` for each well-formed character that is not a
// control or bidirectional character; returns false when one was left out.
template <typename Keep>
bool each_plain_character(std::string_view s, Keep keep) {
  // Only records that something was left out; the walk goes on to the end, because the caller
  // still wants the characters that follow.
  bool all = true;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                 : lead >= 0xF0 && lead <= 0xF4                                 ? 4
                                                                                                                : 0;
    // Only one byte is skipped after a broken sequence, so a good character right behind it
    // survives: in C3 61 the C3 is dropped and the "a" is kept.
    if (length == 0 || i + length > s.size() || !is_valid_utf8(s.substr(i, length))) {
      all = false;
      ++i;
      continue;
    }
    // The shift gives the lead byte's payload mask: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. C2 85 becomes (2 << 6) | 5 = 0x85, a C1 control.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (is_control_or_bidi(code))
      all = false;
    else
      keep(i, length);
    i += length;
  }
  return all;
}

}  // namespace

bool has_control_or_bidi(std::string_view utf8) {
  return !each_plain_character(utf8, [](std::size_t, std::size_t) {});
}

std::string without_control_or_bidi(std::string_view utf8) {
  std::string out;
  // The result is never longer than the input, since characters are copied unchanged or dropped.
  out.reserve(utf8.size());
  each_plain_character(utf8, [&](std::size_t at, std::size_t length) { out.append(utf8.substr(at, length)); });
  return out;
}

std::string decode_utf8_drop_bom(std::string_view bytes) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (bytes.starts_with(bom)) bytes.remove_prefix(3);
  // One mark is the limit; parsers that skip a mark of their own would
  // otherwise take a second one silently.
  if (bytes.starts_with(bom)) throw MalformedDataError("text starts with two byte-order marks");
  // Checked after the mark is removed and before any copy is made, so callers never receive partly
  // valid text.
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
      // Skips the LF of a CR LF pair, which was already written as one LF. "\r\r\n\n" thus gives
      // three: the lone CR, the pair and the last LF. Working on bytes is sound because no byte of
      // a multi-byte character equals CR.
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

std::string unreadable_file_text(const fs::path& path) {
  return "Sem permissão para ler o arquivo " + native_path_text(path) +
         ". Ele não foi alterado; confira o dono e as permissões dele e tente de novo.";
}

std::string read_file_bytes(const fs::path& path, std::uintmax_t max_bytes, const fs::path& shown) {
  // Reading also cleans up: the sweep runs before the file is opened, so it happens even when the
  // read then fails.
  sweep_stale_temporaries(path.parent_path());
  try {
    return platform::read_regular_file(path, max_bytes);
  } catch (const platform::FileRefused& refused) {
    if (refused.why == platform::FileRefused::Why::TooLarge)
      throw ZephraEngineError(file_too_large_text(shown));
    // Every refusal other than size ends here, so a new reason in FileRefused would get this text
    // until it has its own branch.
    throw ZephraEngineError(not_a_regular_file_text(shown));
  } catch (const fs::filesystem_error& failure) {
    // Nothing was being saved: name what is in the file's place.
    if (failure.code() == std::errc::is_a_directory) throw ZephraEngineError(folder_in_place_text(shown));
    if (failure.code() == std::errc::too_many_symbolic_link_levels)
      throw ZephraEngineError(link_loop_text(shown));
    // Reading is refused: say so, and which file (never a text about saving).
    if (platform::is_permission_refusal(failure.code()))
      throw Coded<ZephraEngineError>("permission", unreadable_file_text(shown));
    // Anything unrecognised, such as a missing file, keeps its type and error code so that callers
    // can tell it apart.
    throw;
  }
}

std::string read_text_file(const fs::path& path) { return decode_text(read_file_bytes(path)); }

std::string native_path_text(const fs::path& path) {
  // make_preferred changes the path in place, hence the copy. On Windows it turns "/" into "\"; on
  // POSIX systems the path stays as it is.
  return platform::path_to_utf8(fs::path(path).make_preferred());
}

}  // namespace zephra
