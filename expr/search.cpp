#include "expr/search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarvel::expr {

size_t findBytes(std::string_view hay, size_t from, std::string_view needle) {
  if (from > hay.size()) return std::string_view::npos;
  if (needle.size() < 2) return hay.find(needle, from);
#if defined(__SSE2__)
  // Sixteen candidate positions at a time: a position is checked in full only when the
  // needle's first, middle and last bytes are in place (capitals are frequent in upper-cased
  // text, so two bytes alone let through too many candidates).
  const char* s = hay.data() + from;
  const size_t len = hay.size() - from;
  const size_t n = needle.size();
  const __m128i first = _mm_set1_epi8(needle.front());
  const size_t mid = n / 2;
  const __m128i middle = _mm_set1_epi8(needle[mid]);
  const __m128i last = _mm_set1_epi8(needle.back());
  size_t i = 0;
  for (; i + n - 1 + 16 <= len; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + mid));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + n - 1));
    const __m128i hit =
        _mm_and_si128(_mm_cmpeq_epi8(a, first),
                      _mm_and_si128(_mm_cmpeq_epi8(b, middle), _mm_cmpeq_epi8(c, last)));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    while (bits != 0) {
      const auto k = static_cast<size_t>(__builtin_ctz(bits));
      if (std::memcmp(s + i + k + 1, needle.data() + 1, n - 2) == 0) return from + i + k;
      bits &= bits - 1;
    }
  }
  return hay.find(needle, from + i);
#else
  return hay.find(needle, from);
#endif
}

}  // namespace quarvel::expr
