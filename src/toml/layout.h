#pragma once
// How an item was written: the text around keys, values and headers that the
// document keeps so that what is not edited renders back byte for byte.
// Internal to the library; callers never need these types.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

namespace zephra::toml::detail {

// Position in document order. Parsed lines and headers are numbered in the
// order they appear; new items have none and render after their predecessor.
using Position = std::int64_t;
inline constexpr Position kNoPosition = -1;

enum class Eol : std::uint8_t { None, Lf, CrLf };

// A piece of layout text: mostly empty or a blank or two, sometimes comment
// lines. A document holds several per line, so it takes 16 bytes and keeps up
// to 15 bytes in place; longer text gets a block of its exact size.
class Text {
 public:
  Text() noexcept { bytes_[kTag] = kInline; }
  explicit Text(std::string_view text) {
    bytes_[kTag] = kInline;
    assign(text);
  }
  Text(const Text& other) {
    bytes_[kTag] = kInline;
    assign(other.view());
  }
  Text(Text&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[kTag] = kInline;
  }
  Text& operator=(const Text& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.bytes_[kTag] = kInline;
    }
    return *this;
  }
  Text& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  ~Text() { release(); }

  void assign(const char* begin, const char* end) {
    assign(std::string_view(begin, static_cast<std::size_t>(end - begin)));
  }
  void assign(std::string_view text) {
    const std::size_t n = text.size();
    if (n <= kInline) {
      char copy[kInline];
      if (n) std::memcpy(copy, text.data(), n);  // `text` may lie in the block released below
      release();
      if (n) std::memcpy(bytes_, copy, n);
      bytes_[kTag] = static_cast<char>(kInline - n);
      return;
    }
    if (n > UINT32_MAX) throw std::length_error("layout text too long");
    char* block = static_cast<char*>(::operator new(n));
    std::memcpy(block, text.data(), n);
    release();
    const auto size = static_cast<std::uint32_t>(n);
    std::memcpy(bytes_, &block, sizeof block);
    std::memcpy(bytes_ + sizeof block, &size, sizeof size);
    bytes_[kTag] = kHeap;
  }
  void clear() {
    release();
    bytes_[kTag] = kInline;
  }

  bool empty() const { return bytes_[kTag] == kInline; }
  std::size_t size() const {
    if (!on_heap()) return kInline - static_cast<std::size_t>(bytes_[kTag]);
    std::uint32_t size;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }
  const char* data() const {
    if (!on_heap()) return bytes_;
    const char* block;
    std::memcpy(&block, bytes_, sizeof block);
    return block;
  }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

 private:
  static constexpr std::size_t kTag = 15;
  static constexpr char kInline = 15;  // tag of an inline text: 15 minus its size
  static constexpr char kHeap = -1;

  bool on_heap() const { return bytes_[kTag] == kHeap; }
  void release() {
    if (on_heap()) ::operator delete(const_cast<char*>(data()));
  }

  alignas(8) char bytes_[16];
};

// The text around a value: blanks after `=` or `[`/`,` (prefix) and before
// the line end, `,` or `]` (suffix, which holds a same-line comment).
struct Decor {
  Text prefix;
  Text suffix;
  bool set = false;  // false: a new value, laid out like its neighbours
};

// The layout of a `key = value` line (or of a `key = value` entry of an inline
// table). The key's name is the entry's name.
struct KeyLine {
  Text prefix;  // comment and blank lines above, then the indentation
  // The key as written, up to `=`: `a . "b".key ` holds the parts before the
  // key when written dotted (relative to the section) up to `leaf`, where the
  // blanks before the key's own spelling start.
  Text key;
  std::uint32_t leaf = 0;
  Eol eol = Eol::None;
  bool set = false;  // false: a new line, laid out like its neighbours
  Position position = kNoPosition;
};

// The layout of a `[table]` or `[[array.of.tables]]` header line.
struct HeaderLine {
  Text prefix;  // comment and blank lines above, then the indentation
  Text path;    // between the brackets as written, blanks included
  Text suffix;  // blanks and comment after `]`
  Eol eol = Eol::None;
  bool set = false;
};

}  // namespace zephra::toml::detail
