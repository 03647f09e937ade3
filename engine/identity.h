#pragma once
// What ties an index to exactly the table it was built from, and the orders a session built
// in memory for a table whose index file cannot be written.

#include <cstdint>
#include <string>
#include <vector>

#include "expr/dataset.h"

namespace quarvel::engine {

// A fingerprint of a table's content as loaded: its field definitions and every record, in
// record-number order, with their record numbers. Any change of a value, a field, or the
// records present changes it (short of a hash collision). The same on every run, so it can
// be stored in an index file.
uint64_t contentFingerprint(const expr::Dataset& data, const std::vector<int64_t>& recnos);

// The fingerprint as stored: 16 hexadecimal digits.
std::string fingerprintText(uint64_t fingerprint);

// An order the session built in memory: a tag and its record numbers in key order.
struct KeptOrder {
  std::string name;
  std::string expression;
  std::vector<uint32_t> order;
};

// Orders kept for the rest of the session for the table file `path` with this content, so
// that closing and opening the table again does not lose them when they could not be
// written to an index file. Replaces what was kept for the file before.
void keepOrders(const std::string& path, uint64_t fingerprint, std::vector<KeptOrder> orders);
// The orders kept for `path` when its content is still `fingerprint`, else null.
const std::vector<KeptOrder>* keptOrders(const std::string& path, uint64_t fingerprint);

}  // namespace quarvel::engine
