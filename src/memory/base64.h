#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), with a
// strict reader: anything but alphabet characters followed by at most two
// "=" that complete the last group of four is refused — white space and line
// breaks included.
#include <optional>
#include <string>
#include <string_view>

namespace zephra {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, or nothing when `text` is not strict padded Base64.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace zephra
