/*
 * Changes the process environment at once and keeps each name's earlier state for the destructor
 * to restore.
 */
#pragma once
// Environment variables set for one test and put back afterwards.
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

class EnvGuard {
 public:
  void Set(const char* name, const std::optional<std::string>& value) {
    // Only the first Set saves: A changed to B, then C, goes back to A.
    if (!saved_.count(name)) {
      const char* v = ::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  // nullopt marks a name that was unset, as distinct from empty.
  std::map<std::string, std::optional<std::string>> saved_;
};
