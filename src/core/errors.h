#pragma once
// The failures the program foresees. A ZephraEngineError's message is a
// finished Portuguese sentence shown to the user as is; it never holds the key.
#include <stdexcept>
#include <string>

namespace zephra {

class ZephraEngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key itself is the problem (wrong form, refused by the gateway).
class InvalidKeyError : public ZephraEngineError {
 public:
  using ZephraEngineError::ZephraEngineError;
};

// The exchange with the gateway failed.
class NetworkError : public ZephraEngineError {
 public:
  using ZephraEngineError::ZephraEngineError;
};

// Data we could not decode or parse (bad UTF-8, malformed JSON or TOML, a
// strict TOML refusal). Not a user text: the bridge shows its generic text.
class MalformedDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zephra
