#pragma once
// The input/output error that stream users raise when a read, write or seek does not deliver
// what was asked ("Stream read error", "Stream write error", "Stream seek error").

#include <stdexcept>
#include <string>

namespace Platform {

class EInOutError : public std::runtime_error {
public:
  explicit EInOutError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace Platform
