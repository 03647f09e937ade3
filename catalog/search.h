#pragma once
// The catalog search: words typed as a person types them, matched without regard to letter
// case or accents against a few fields of every record, and ranked best first.
//
// A record matches when every word of the query occurs, as a substring, in at least one
// search field. Ranking, best first: records still valid before those whose validity has
// ended (an ended key is rejected on an invoice); a field equal to the whole query; a field
// starting with it; every word at a word start in a name field; every word found in the
// name fields (rather than only in the other fields); shorter first name; then key order.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expr/dataset.h"

namespace quarvel::catalog {

// Case and diacritics folded for comparison: canonical decomposition, combining marks
// removed, simple case folding (á and Á give a, ñ gives n, ç gives c). Nothing else is
// mapped: ², ₂, ™ or Ω keep their own identity (Ω and ω fold together as cases of one
// letter). Bytes that are not valid UTF-8 are kept as they are.
std::string foldForSearch(std::string_view utf8);

// The words of a query, folded: split at white space.
std::vector<std::string> searchWords(std::string_view query);

// What a search field is to the ranking.
enum class SearchRole {
  Key,         // the record's key
  Name,        // its description or name; the first one is the length that ranks
  Other,       // similar words, symbols, RFC: matches here rank after matches in a name
  ValidUntil,  // not searched: the end of validity as dd/mm/yyyy ("" while valid)
};

struct SearchField {
  const char* name;
  SearchRole role;
};

// The search index of one table: the folded text of its search fields and a trigram
// index over it. Built from the in-memory columns; it does not follow later changes of
// the data (build a new one).
class SearchIndex {
 public:
  // Fields missing from `data` or not of a text type are left out. A validity that ended
  // before `today` (yyyymmdd; 0 for the current local date) ranks the record after the
  // valid ones.
  SearchIndex(const expr::Dataset& data, const std::vector<SearchField>& fields, int32_t today = 0);

  size_t rows() const { return rows_; }

  // Record numbers (1-based) of the records matching `query`, best first. A query without
  // words matches nothing.
  std::vector<uint32_t> rankedSearch(std::string_view query) const;

 private:
  struct Field {
    SearchRole role;
    std::string text;             // folded, each row followed by a NUL byte
    std::vector<uint32_t> start;  // rows + 1 offsets into text
    std::string_view row(size_t r) const {
      return std::string_view(text).substr(start[r], start[r + 1] - start[r] - 1);
    }
  };
  std::vector<uint32_t> candidates(const std::vector<std::string>& words) const;
  bool score(size_t row, const std::string& whole, const std::vector<std::string>& words,
             uint64_t* out) const;

  size_t rows_ = 0;
  std::vector<Field> fields_;
  std::vector<uint8_t> ended_;            // row -> its validity has ended
  std::vector<uint32_t> keyRank_;         // row -> position in key order
  std::vector<uint32_t> rowByRank_;       // position in key order -> row
  std::vector<uint32_t> gramStart_;       // trigram code -> first entry in gramRows_
  std::unique_ptr<uint32_t[]> gramRows_;  // rows holding each trigram, ascending
};

// The records of `index` matching `query`, best first (record numbers, 1-based).
std::vector<uint32_t> rankedSearch(const SearchIndex& index, std::string_view query);

}  // namespace quarvel::catalog
