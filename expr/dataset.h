#pragma once
// Column-wise in-memory records, the form the evaluator scans fast.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "expr/value.h"

namespace quarvel::expr {

// The texts of a column back to back, each followed by a NUL byte, so that a substring
// search can run over the whole column in one pass. Row r is
// bytes[start[r], start[r + 1] - 1); start has rows + 1 entries.
struct PackedText {
  std::string bytes;
  std::vector<size_t> start;
};

struct Column {
  FieldInfo info;
  // One entry per row; only the vector matching info.type is used.
  // Text is stored without its padding blanks; readers pad to info.width.
  std::vector<std::string> text;  // C, M
  std::vector<double> number;     // N
  std::vector<Date> date;         // D
  std::vector<uint8_t> logical;   // L (0 or 1)

  // Upper-cased copy of `text`, built on first use and dropped by any write.
  const std::vector<std::string>& upperText() const;
  // `text` (or its upper-cased copy) packed for whole-column scans; built on first use.
  const PackedText& packedText(bool upperCase) const;
  // Row operations on the vector that matches info.type. A value given must be of the
  // column's type (text, number, Date, bool). Each drops the caches.
  void reserve(size_t rows);
  void append(Value value);
  void appendBlank();  // "", 0, the empty date or false
  void set(size_t row, Value value);
  void popBack();
  void clear();
  void invalidate() {
    upperCache_.reset();
    packedCache_.reset();
    packedUpperCache_.reset();
  }

 private:
  mutable std::shared_ptr<std::vector<std::string>> upperCache_;
  mutable std::shared_ptr<PackedText> packedCache_;
  mutable std::shared_ptr<PackedText> packedUpperCache_;
};

struct Dataset {
  std::vector<Column> columns;
  size_t rows = 0;

  // Index of a field by name, without regard to letter case; -1 when there is none.
  int fieldIndex(std::string_view name) const;
  // The value as a reader sees it: character fields padded with blanks to their width.
  Value read(size_t row, size_t column) const;
};

}  // namespace quarvel::expr
