#pragma once
// Index keys as byte strings that sort correctly with a plain byte comparison.

#include <string>

#include "expr/value.h"

namespace quarvel::engine {

// Text: the Spanish collation sort key of the text without its trailing blanks, so
// "Árbol" sorts with the A's and "ñ" after "n". Numbers, dates and logicals: fixed-size
// big-endian encodings that keep their natural order. The empty value gives "".
std::string indexKey(const expr::Value& value);

// Identifies the collation rules; an index built under other rules is rebuilt.
std::string collationVersion();

}  // namespace quarvel::engine
