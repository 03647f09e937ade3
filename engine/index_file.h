#pragma once
// The compound index file (".adi") of a table: its tags in order, each with its keys in
// order, and the state of the table they were built from. Several processes may read and
// write it at once; it can always be rebuilt from the table, so it is never trusted blindly.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/tag.h"
#include "expr/dataset.h"
#include "expr/value.h"

namespace quarvel::engine {

// The table as the index describes it: its fields, its records, their generation and the
// fingerprint of their content (identity.h); `fileGeneration` is the generation the table
// file holds at the moment of a write, which may be newer than the records in memory.
struct IndexedTable {
  const std::vector<expr::FieldInfo>& fields;
  const expr::Dataset& data;
  int64_t generation;
  std::string fingerprint;
  int64_t fileGeneration;
};

// Tag definitions: name and key expression, in order.
using TagDefinitions = std::vector<std::pair<std::string, std::string>>;

class IndexFile {
 public:
  // `tablePath`: the table the index belongs to; a new index file takes its permissions.
  explicit IndexFile(std::string path, std::string tablePath = {})
      : path_(std::move(path)), tablePath_(std::move(tablePath)) {}
  const std::string& path() const { return path_; }

  // Looks whether the file is there and whether this process may write it.
  void probe(bool readOnly);
  bool present() const { return present_; }
  bool writable() const { return writable_; }
  // Leaves the file alone while the table is open.
  void keepUnwritten() { writable_ = false; }
  // The tag list changed in memory: the next save writes it even when no order changed.
  void tagListChanged() { tagListChanged_ = true; }

  // Sound: a file of the table as it is now; its tags go to `tags`. Stale: an index file
  // of ours, but not of the table as it is now, or not complete. Damaged: not ours, or not
  // a sound file (it may also be a file another process is writing this moment: the header
  // is read without a lock). Both are written again under the file's write lock (save).
  // Unavailable: it could not be read just now (another process holds its lock, or the
  // disk failed), so nothing is known about it and it is left alone. `definitions` holds
  // the tag definitions it could still read.
  enum class State { Sound, Stale, Damaged, Unavailable };
  State read(const IndexedTable& table, std::vector<Tag>* tags, TagDefinitions* definitions);

  // Writes the tags whose order the file does not hold yet, with the generation of the
  // table they were built from; tags another process added are taken on into `tags`.
  // `distrustKeys`: the file was found damaged, so none of its keys are kept. False when
  // the file could not be written.
  bool save(std::vector<Tag>& tags, const IndexedTable& table, bool distrustKeys);

  void remove();
  // Why the last save failed (kIndexWriteFailed with the file, the reason and the
  // operating-system code); empty after a success.
  const Error& writeError() const { return writeError_; }

  // How one write of the file ended; Unusable: not an index file SQLite can write.
  enum class Write { Written, Busy, Unusable, Failed };

 private:
  friend class IndexWriter;
  Write write(std::vector<Tag>& tags, const IndexedTable& table, bool distrustKeys);

  std::string path_;
  std::string tablePath_;
  Error writeError_;
  bool present_ = false;
  bool writable_ = false;
  bool tagListChanged_ = false;
  int64_t generation_ = -1;  // the table generation the file was built from
};

}  // namespace quarvel::engine
