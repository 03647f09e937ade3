#pragma once
// Runs one of the project's command-line programs as a shell would, and reads back what it
// printed, for the tests of those programs.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quarvel::test {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `s` as one word of a POSIX shell command.
inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs `program` with `args` and no input; its output goes through files in `scratch`.
inline Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& scratch) {
  std::string command = shellQuote(program);
  for (const std::string& a : args) command += " " + shellQuote(a);
  command += " >" + shellQuote((scratch / "stdout").string()) + " 2>" +
             shellQuote((scratch / "stderr").string()) + " </dev/null";
  const int status = std::system(command.c_str());
  Outcome r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(scratch / "stdout");
  r.err = slurp(scratch / "stderr");
  return r;
}

}  // namespace quarvel::test
