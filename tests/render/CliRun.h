// Runs tonvarix-cli as a child process, as a user does, and keeps what it said.
#pragma once

#include <string>

#include "support/Fixtures.h"

namespace tvx::test {

struct TCliOutput {
  int status;  // exit status
  std::string out, err;
};

inline TCliOutput RunTonvarixCli(const TTempDir& dir, const std::string& args) {
  const std::string out = dir.File("cli.stdout"), err = dir.File("cli.stderr");
  TCliOutput r;
  r.status = Run(Quote(TVX_CLI_PATH) + " " + args + " >" + Quote(out) + " 2>" + Quote(err));
  const auto o = ReadFile(out), e = ReadFile(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

}  // namespace tvx::test
