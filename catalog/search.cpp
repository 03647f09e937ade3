#include "catalog/search.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <numeric>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "expr/search.h"
#include "expr/utf8.h"

namespace quarvel::catalog {

namespace {

void appendUtf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, c);
  out.append(buf, static_cast<size_t>(n));
}

// One code point folded by ICU: its canonical decomposition without the combining marks,
// each part simply case-folded.
void foldWithIcu(UChar32 c, std::string& out) {
  static const icu::Normalizer2* nfd = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  icu::UnicodeString parts;
  if (nfd == nullptr || !nfd->getDecomposition(c, parts)) parts = icu::UnicodeString(c);
  for (int32_t i = 0; i < parts.length();) {
    const UChar32 p = parts.char32At(i);
    i += U16_LENGTH(p);
    if (u_charType(p) == U_NON_SPACING_MARK) continue;
    appendUtf8(out, u_foldCase(p, U_FOLD_CASE_DEFAULT));
  }
}

// The two-byte code points (U+0080 to U+07FF, all of Latin with its accents) folded once,
// since catalog texts are full of them.
const std::array<std::string, 0x800 - 0x80>& twoByteFolds() {
  static const auto table = [] {
    std::array<std::string, 0x800 - 0x80> t;
    for (UChar32 c = 0x80; c < 0x800; ++c) foldWithIcu(c, t[static_cast<size_t>(c - 0x80)]);
    return t;
  }();
  return table;
}

bool isSpace(UChar32 c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x80 && u_isUWhiteSpace(c));
}

// Appends `s` folded; with `collapse`, every run of white space becomes one blank and
// leading and trailing white space goes, so that texts compare as words.
void foldInto(std::string& out, std::string_view s, bool collapse) {
  const auto& two = twoByteFolds();
  const size_t begin = out.size();
  bool space = false;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      if (collapse && isSpace(b)) {
        space = true;
        continue;
      }
      if (space && out.size() > begin) out += ' ';
      space = false;
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      continue;
    }
    UChar32 c;
    const size_t next = expr::detail::nextChar(s, i, c);
    if (c < 0) {  // not UTF-8: kept as it is
      if (space && out.size() > begin) out += ' ';
      space = false;
      out += s[i];
      i = next;
      continue;
    }
    i = next;
    if (collapse && isSpace(c)) {
      space = true;
      continue;
    }
    if (space && out.size() > begin) out += ' ';
    space = false;
    if (c < 0x800) {
      out += two[static_cast<size_t>(c - 0x80)];
    } else {
      foldWithIcu(c, out);
    }
  }
}

// Trigrams are indexed over a 6-bit code per byte: letters, digits and the blank exactly,
// the rest in shared codes. The index only proposes candidates; every one is checked on the
// text. A query word holds no blank, so trigrams with one are not indexed.
constexpr uint32_t kGramBits = 18;
constexpr uint32_t kGrams = 1u << kGramBits;
constexpr uint8_t kBlankCode = 38;

constexpr std::array<uint8_t, 256> kGramCode = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if (b >= 'a' && b <= 'z') {
      t[b] = static_cast<uint8_t>(1 + b - 'a');
    } else if (b >= '0' && b <= '9') {
      t[b] = static_cast<uint8_t>(27 + b - '0');
    } else if (b == ' ') {
      t[b] = kBlankCode;
    } else if (b < 0x80) {
      t[b] = 37;
    } else {
      t[b] = static_cast<uint8_t>(39 + b % 25);
    }
  }
  return t;
}();

// Calls f(code) for every trigram of s without a blank.
template <class F>
void forEachGram(std::string_view s, F&& f) {
  uint32_t g = 0;
  size_t run = 0;  // bytes since the last blank
  for (char c : s) {
    const uint8_t code = kGramCode[static_cast<unsigned char>(c)];
    if (code == kBlankCode) {
      run = 0;
      continue;
    }
    g = ((g << 6) | code) & (kGrams - 1);
    if (++run >= 3) f(g);
  }
}

bool isWordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

// `word` occurs in `s`, at or after `from`, where a word starts.
bool atWordStart(std::string_view s, std::string_view word, size_t from) {
  for (size_t p = expr::findBytes(s, from, word); p != std::string_view::npos;
       p = expr::findBytes(s, p + 1, word)) {
    if (p == 0 || !isWordByte(s[p - 1])) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> searchWords(std::string_view query) {
  std::string folded;
  foldInto(folded, query, true);
  std::vector<std::string> words;
  size_t i = 0;
  while (i < folded.size()) {
    size_t end = folded.find(' ', i);
    if (end == std::string::npos) end = folded.size();
    if (end > i) words.emplace_back(folded.substr(i, end - i));
    i = end + 1;
  }
  return words;
}

namespace {

// Rows in both sorted lists, into `out`.
void intersect(const std::vector<uint32_t>& a, const uint32_t* b, size_t bn,
               std::vector<uint32_t>& out) {
  out.clear();
  if (bn > a.size() * 16) {
    // A long list against a few candidates: look each one up.
    const uint32_t* lo = b;
    const uint32_t* end = b + bn;
    for (uint32_t r : a) {
      lo = std::lower_bound(lo, end, r);
      if (lo == end) break;
      if (*lo == r) out.push_back(r);
    }
    return;
  }
  std::set_intersection(a.begin(), a.end(), b, b + bn, std::back_inserter(out));
}

// Sorts ascending, sixteen bits at a time from the lowest; a digit that is the same in every
// value takes no pass. Most scores differ only in a few digits, and a search matching most of
// the catalog sorts tens of thousands of them at every keystroke.
void radixSort(std::vector<uint64_t>& v) {
  if (v.size() < 256) {
    std::sort(v.begin(), v.end());
    return;
  }
  std::vector<uint64_t> other(v.size());
  std::vector<uint32_t> count(1u << 16);
  for (int shift = 0; shift < 64; shift += 16) {
    std::fill(count.begin(), count.end(), 0);
    for (uint64_t x : v) ++count[(x >> shift) & 0xFFFF];
    if (count[(v[0] >> shift) & 0xFFFF] == v.size()) continue;
    uint32_t sum = 0;
    for (uint32_t& c : count) {
      const uint32_t n = c;
      c = sum;
      sum += n;
    }
    for (uint64_t x : v) other[count[(x >> shift) & 0xFFFF]++] = x;
    v.swap(other);
  }
}

// "dd/mm/yyyy" as yyyymmdd; 0 for anything else.
int32_t dayMonthYear(std::string_view s) {
  if (s.size() != 10 || s[2] != '/' || s[5] != '/') return 0;
  int32_t v[3] = {0, 0, 0};
  const size_t at[3] = {6, 3, 0}, len[3] = {4, 2, 2};
  for (int k = 0; k < 3; ++k) {
    for (size_t i = at[k]; i < at[k] + len[k]; ++i) {
      if (s[i] < '0' || s[i] > '9') return 0;
      v[k] = v[k] * 10 + (s[i] - '0');
    }
  }
  return v[0] * 10000 + v[1] * 100 + v[2];
}

int32_t currentDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

}  // namespace

std::string foldForSearch(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  foldInto(out, utf8, false);
  return out;
}

SearchIndex::SearchIndex(const expr::Dataset& data, const std::vector<SearchField>& fields,
                         int32_t today)
    : rows_(data.rows), ended_(data.rows, 0) {
  if (today == 0) today = currentDate();
  int keyColumn = -1;
  for (const SearchField& wanted : fields) {
    const int c = data.fieldIndex(wanted.name);
    if (c < 0) continue;
    const expr::Column& col = data.columns[static_cast<size_t>(c)];
    if (col.info.type != expr::FieldType::Character && col.info.type != expr::FieldType::Memo)
      continue;
    if (wanted.role == SearchRole::ValidUntil) {
      for (size_t r = 0; r < rows_; ++r) {
        const int32_t until = dayMonthYear(col.text[r]);
        ended_[r] = until != 0 && until < today ? 1 : 0;
      }
      continue;
    }
    if (wanted.role == SearchRole::Key && keyColumn < 0) keyColumn = c;
    Field f;
    f.role = wanted.role;
    f.start.reserve(rows_ + 1);
    size_t bytes = rows_;
    for (size_t r = 0; r < rows_; ++r) bytes += col.text[r].size();
    f.text.reserve(bytes + bytes / 8);  // folding rarely makes a text longer
    for (size_t r = 0; r < rows_; ++r) {
      f.start.push_back(static_cast<uint32_t>(f.text.size()));
      foldInto(f.text, col.text[r], true);
      f.text += '\0';
    }
    f.start.push_back(static_cast<uint32_t>(f.text.size()));
    fields_.push_back(std::move(f));
  }

  rowByRank_.resize(rows_);
  std::iota(rowByRank_.begin(), rowByRank_.end(), 0u);
  if (keyColumn >= 0) {
    const auto& keys = data.columns[static_cast<size_t>(keyColumn)].text;
    std::stable_sort(rowByRank_.begin(), rowByRank_.end(),
                     [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  }
  keyRank_.resize(rows_);
  for (size_t i = 0; i < rows_; ++i) keyRank_[rowByRank_[i]] = static_cast<uint32_t>(i);

  // Every trigram lists each row once: counted first, then filled in row order.
  gramStart_.assign(kGrams + 1, 0);
  std::vector<uint32_t> last(kGrams, UINT32_MAX);
  for (size_t r = 0; r < rows_; ++r) {
    const auto row = static_cast<uint32_t>(r);
    for (const Field& f : fields_) {
      forEachGram(f.row(r), [&](uint32_t g) {
        if (last[g] == row) return;
        last[g] = row;
        ++gramStart_[g + 1];
      });
    }
  }
  std::partial_sum(gramStart_.begin(), gramStart_.end(), gramStart_.begin());
  gramRows_.reset(new uint32_t[gramStart_.back()]);  // every entry is written below
  std::vector<uint32_t> next(gramStart_.begin(), gramStart_.end() - 1);
  std::fill(last.begin(), last.end(), UINT32_MAX);
  for (size_t r = 0; r < rows_; ++r) {
    const auto row = static_cast<uint32_t>(r);
    for (const Field& f : fields_) {
      forEachGram(f.row(r), [&](uint32_t g) {
        if (last[g] == row) return;
        last[g] = row;
        gramRows_[next[g]++] = row;
      });
    }
  }
}

// Rows that may match: those holding every trigram of the words of three bytes or more.
// All rows when no word is that long.
std::vector<uint32_t> SearchIndex::candidates(const std::vector<std::string>& words) const {
  struct List {
    const uint32_t* rows;
    size_t size;
  };
  std::vector<List> lists;
  for (const std::string& w : words) {
    forEachGram(w, [&](uint32_t g) {
      lists.push_back({gramRows_.get() + gramStart_[g], gramStart_[g + 1] - gramStart_[g]});
    });
  }
  if (lists.empty()) {
    std::vector<uint32_t> all(rows_);
    std::iota(all.begin(), all.end(), 0u);
    return all;
  }
  std::sort(lists.begin(), lists.end(), [](const List& a, const List& b) {
    return a.size != b.size ? a.size < b.size : a.rows < b.rows;
  });
  std::vector<uint32_t> rows(lists[0].rows, lists[0].rows + lists[0].size);
  std::vector<uint32_t> scratch;
  for (size_t i = 1; i < lists.size() && rows.size() > 16; ++i) {
    if (lists[i].rows == lists[i - 1].rows) continue;  // the same trigram again
    intersect(rows, lists[i].rows, lists[i].size, scratch);
    rows.swap(scratch);
  }
  return rows;
}

// Whether the row matches, and then its score: smaller is better. Five tier bits, the first
// name's length, the key position.
bool SearchIndex::score(size_t row, const std::string& whole, const std::vector<std::string>& words,
                        uint64_t* out) const {
  bool allStart = true, allInName = true;
  for (const std::string& w : words) {
    bool inName = false, starts = false;
    for (const Field& f : fields_) {
      if (f.role != SearchRole::Name) continue;
      const std::string_view s = f.row(row);
      const size_t p = expr::findBytes(s, 0, w);
      if (p == std::string_view::npos) continue;
      inName = true;
      if (!allStart) break;  // whether it starts a word no longer matters
      if (p == 0 || !isWordByte(s[p - 1]) || atWordStart(s, w, p + 1)) {
        starts = true;
        break;
      }
    }
    if (!inName) {
      const bool elsewhere = std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) {
        return f.role != SearchRole::Name &&
               expr::findBytes(f.row(row), 0, w) != std::string_view::npos;
      });
      if (!elsewhere) return false;
    }
    allInName = allInName && inName;
    allStart = allStart && starts;
  }
  bool equal = false, prefix = false;
  size_t nameLength = 0;
  bool firstName = true;
  for (const Field& f : fields_) {
    const std::string_view s = f.row(row);
    if (s.size() >= whole.size() && s.compare(0, whole.size(), whole) == 0) {
      prefix = true;
      if (s.size() == whole.size()) equal = true;
    }
    if (f.role == SearchRole::Name && firstName) {
      nameLength = s.size();
      firstName = false;
    }
  }
  const uint64_t tiers = (ended_[row] ? 16u : 0u) | (equal ? 0u : 8u) | (prefix ? 0u : 4u) |
                         (allStart ? 0u : 2u) | (allInName ? 0u : 1u);
  const uint64_t length = std::min<uint64_t>(nameLength, (uint64_t{1} << 27) - 1);
  *out = (tiers << 59) | (length << 32) | keyRank_[row];
  return true;
}

std::vector<uint32_t> SearchIndex::rankedSearch(std::string_view query) const {
  const std::vector<std::string> words = searchWords(query);
  if (words.empty() || rows_ == 0) return {};
  std::string whole;
  for (const std::string& w : words) {
    if (!whole.empty()) whole += ' ';
    whole += w;
  }
  std::vector<uint64_t> scores;
  uint64_t score = 0;
  for (uint32_t row : candidates(words)) {
    if (this->score(row, whole, words, &score)) scores.push_back(score);
  }
  radixSort(scores);
  std::vector<uint32_t> out;
  out.reserve(scores.size());
  for (uint64_t s : scores) out.push_back(rowByRank_[static_cast<uint32_t>(s)] + 1);
  return out;
}

std::vector<uint32_t> rankedSearch(const SearchIndex& index, std::string_view query) {
  return index.rankedSearch(query);
}

}  // namespace quarvel::catalog
