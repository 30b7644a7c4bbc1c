#pragma once
// A foreseen failure that also carries a short, stable code for scripts and
// the page ("test_timeout", "not_found"...), beside its Portuguese text.
#include <string>
#include <utility>

#include "core/errors.h"

namespace zephra {

class FailureCode {
 public:
  explicit FailureCode(std::string code) : code_(std::move(code)) {}
  virtual ~FailureCode() = default;
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

// Coded<NetworkError>("test_timeout", "…") is caught as a NetworkError too.
template <class Base>
class Coded : public Base, public FailureCode {
 public:
  Coded(std::string code, const std::string& text) : Base(text), FailureCode(std::move(code)) {}
};

}  // namespace zephra
