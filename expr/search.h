#pragma once
// Substring search over raw bytes, the inner loop of `$` on whole columns.

#include <cstddef>
#include <string_view>

namespace quarvel::expr {

// Position of the first occurrence of `needle` in `hay` at or after `from`; npos if none.
// An empty needle is found at `from`.
size_t findBytes(std::string_view hay, size_t from, std::string_view needle);

}  // namespace quarvel::expr
