#pragma once
// The texts the catalog grid builds: cell texts shown in its rows, and the conditions its
// filter bar composes from the typed texts and the column templates. No Qt here.

#include <string>
#include <string_view>

#include "expr/value.h"

namespace quarvel::grid {

// What a cell shows: character fields as stored (trailing blanks kept), numbers without
// leading blanks with the field's decimals, logicals as ".T."/".F.", dates as dd/mm/yyyy.
// A picture, when given, formats the value instead (formatWithPicture).
std::string cellText(const expr::Value& value, int decimals, std::string_view picture);

// Formats a value with a display picture. For a text each template character (9 # X A N L Y
// ! *) takes the next character of the value, '!' capitalising it; any other character of the
// picture is shown as written. For a number the picture's 9s and # before and after the
// decimal point give the digits; a number too wide for the picture shows as asterisks.
std::string formatWithPicture(const expr::Value& value, std::string_view picture);

// What a cell shows on its one line: line breaks and tabs as blanks, trailing blanks dropped
// (they are invisible), at most `maxChars` characters.
std::string cellLine(std::string_view text, size_t maxChars);

// The template a column gets when its own is empty, by field type letter; "" for types
// without one.
std::string defaultFilterTemplate(std::string_view fieldType, std::string_view fieldName);

// The condition for one column: every '%' of the template replaced by the typed text. A '%'
// standing alone between quotes ('%' or "%") is replaced together with its quotes by a
// literal that evaluates to exactly the text, so a text holding quotes stays one literal;
// any other '%' takes the text as it is. The inserted text is not searched again.
std::string substituteFilterText(std::string_view filterTemplate, std::string_view text);

// Whether the template compares the typed text against a field in capitals ('%' $ Upper(F)),
// so that the text must be in capitals to match.
bool comparesAgainstUpper(std::string_view filterTemplate);

// A text that adds no condition: empty, or only blanks, tabs and line breaks.
bool isBlankFilterText(std::string_view text);

// Only the characters a numeric column's box admits: digits, '+', '-' and '.'.
bool hasOnlyNumberCharacters(std::string_view text);
// A number as the expression language reads one: an optional sign directly followed by
// digits with an optional decimal point and decimals, or by a point and decimals.
bool isNumberText(std::string_view text);

}  // namespace quarvel::grid
