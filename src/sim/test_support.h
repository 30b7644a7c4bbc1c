#pragma once
// Helpers for tests that run against the simulator (header only; include from
// *_test.cpp files).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>

#include "sim/certificates.h"

namespace zephra::sim {

// Writes the certificate of a fresh CA that signed nothing the simulator
// serves: a trust store that trusts none of its roots.
inline std::filesystem::path write_unrelated_ca(const std::filesystem::path& dir) {
  const auto path = dir / "unrelated-ca.pem";
  std::ofstream(path, std::ios::binary) << make_certificates({"127.0.0.1"}).ca_pem;
  return path;
}

// Runs `action`, expects it to throw exactly `Expected` (or a subclass) with
// message `text`, and checks the message never holds `key`. Returns the message.
template <class Expected>
std::string expect_failure(const std::function<void()>& action, const std::string& text,
                           const std::string& key, const std::string& context = "") {
  try {
    action();
  } catch (const Expected& e) {
    const std::string message = e.what();
    EXPECT_EQ(message, text) << context;
    EXPECT_EQ(message.find(key), std::string::npos) << "the key leaked into: " << message;
    return message;
  } catch (const std::exception& e) {
    ADD_FAILURE() << context << ": unexpected " << typeid(e).name() << ": " << e.what();
    EXPECT_EQ(std::string(e.what()).find(key), std::string::npos);
    return e.what();
  }
  ADD_FAILURE() << context << ": nothing was thrown";
  return {};
}

}  // namespace zephra::sim
