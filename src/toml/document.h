#pragma once
// A TOML document open for editing. Parsing keeps every byte of the text:
// render() of an unedited document gives the text back exactly (comments,
// blank lines, quoting, number and date spelling, table order, dotted keys,
// inline tables, LF or CR LF line ends, a final line break or none, a BOM).
// Edits go through root() (see table.h); render() then changes only what was
// edited, and writes new lines with the file's own line-end style.
//
//   auto doc = toml::Document::parse(text);           // throws toml::ParseError
//   doc.root().set("model", "gpt-6");                 // Json converts: a string
//   doc.root().get_table("model_providers")->remove("old");
//   std::string out = doc.render();
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "toml/errors.h"
#include "toml/item.h"
#include "toml/layout.h"
#include "toml/table.h"

namespace zephra::toml {

class Document {
 public:
  // An empty document (LF line ends, ends with a line break once it has content).
  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Parses UTF-8 text strictly as TOML 1.0; anything TOML 1.0 does not allow
  // is a ParseError (a MalformedDataError) carrying line and column.
  static Document parse(std::string_view text);

  Table& root() { return *root_; }
  const Table& root() const { return *root_; }

  std::string render() const;
  Plain to_plain() const;

 private:
  friend struct detail::Access;
  std::unique_ptr<Table> root_;
  bool bom_ = false;
  std::string trailing_;  // comment and blank lines after the last item
  detail::Eol eol_ = detail::Eol::Lf;
  bool final_newline_ = true;
  std::size_t size_hint_ = 0;  // the parsed text's size, to size the rendered text
};

}  // namespace zephra::toml
