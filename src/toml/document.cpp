/*
 * Gives a new Document an empty root table and leaves the plain conversion to that table; moving
 * hands the root over, so a moved-from document has none.
 */
#include "toml/document.h"

#include "toml/access.h"
#include "toml/plain.h"

namespace zephra::toml {

Document::Document() : root_(std::make_unique<Table>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Plain Document::to_plain() const { return root_->to_plain(); }

}  // namespace zephra::toml
