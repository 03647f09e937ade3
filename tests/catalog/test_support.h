#pragma once
// Shared helpers for the storage tests: a recording error handler and temporary folders.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/error.h"
#include "catalog/storage.h"

namespace quarvel::test {

// Thrown by the end hook so that a test sees "the program ends" without exiting.
struct ProgramEnded : std::runtime_error {
  ProgramEnded() : std::runtime_error("program ended") {}
};

// Records every error record and answers from a queue (Default when the queue is empty).
class RecordingHandler {
 public:
  RecordingHandler() {
    catalog::setHandler([this](const catalog::ErrorRecord& r) {
      records.push_back(r);
      if (answers.empty()) return catalog::Answer::Default;
      auto a = answers.front();
      answers.pop_front();
      return a;
    });
    catalog::setEndHook([] { throw ProgramEnded(); });
  }
  ~RecordingHandler() {
    catalog::setHandler({});
    catalog::setEndHook({});
  }
  std::vector<catalog::ErrorRecord> records;
  std::deque<catalog::Answer> answers;
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quarvel-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace quarvel::test
