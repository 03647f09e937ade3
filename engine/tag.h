#pragma once
// One order of the index: a tag's key expression and the record numbers in key order (ties
// by record number), kept up to date with the records as they change.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "expr/dataset.h"
#include "expr/expr.h"

namespace quarvel::engine {

struct Tag {
  std::string name;
  std::string expression;
  std::optional<expr::Compiled> compiled;
  std::vector<uint32_t> order;    // record numbers in key order
  std::vector<std::string> keys;  // by row; valid when keysReady
  bool keysReady = false;
  std::vector<uint32_t> changed;  // rows whose key may have changed since the last sort
  bool resort = false;            // too many changes: sort everything again
  bool diskDirty = false;         // the index file does not hold this order yet

  // A tag with its key expression compiled for these fields; none when it does not compile.
  static std::optional<Tag> make(std::string name, std::string expression,
                                 const std::vector<expr::FieldInfo>& fields,
                                 std::string* why = nullptr);

  void computeKeys(const expr::Dataset& data);
  void sortAll(const expr::Dataset& data);
  // Brings the order up to date with the records; true when the order changed.
  bool update(const expr::Dataset& data);
  // Row `row` (0-based) may have a new key; past `limit` pending rows everything is sorted.
  void noteChanged(uint32_t row, size_t limit);
  // The records were read again: no key is known any more.
  void forgetKeys();
};

}  // namespace quarvel::engine
