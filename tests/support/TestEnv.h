// Sets an environment variable for one scope and puts back what was there.
// Main thread of a test, before the code that reads the variable starts.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tvx::test {

class TEnv {
 public:
  TEnv(const char* name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    setenv(name, value.c_str(), 1);
  }
  ~TEnv() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }
  TEnv(const TEnv&) = delete;
  TEnv& operator=(const TEnv&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

}  // namespace tvx::test
