/*
 * Compiles the expression language of tag keys and filters into a typed node tree and evaluates it
 * per row or over a whole dataset. lex turns the text into tokens that always end in one End
 * token. Parser builds nodes by recursive descent, checks operand types, gives each text-building
 * node a scratch slot and folds field-free parts to constants at once. Compiled keeps the tree,
 * the slot count and the fields read. eval and test run the tree for one row with fresh slot
 * buffers; testAll narrows a mask conjunct by conjunct, answering simple contains tests with one
 * packed scan.
 */
#include "expr/expr.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "expr/search.h"
#include "expr/utf8.h"

namespace quarvel::expr {

// Compiled tree. Every node knows its result type, so evaluation never checks types.
enum class Op : uint8_t {
  Const,       // a literal, or a part without fields folded at compile time
  Field,       // a field's value (character fields padded to their width)
  UpperField,  // Upper(field): served from the column's upper-case cache
  Upper,
  CtoD,
  Left,
  Concat,    // text + text + ...
  Add,       // number + number + ...
  Contains,  // $
  Eq,        // =
  ExactEq,   // ==
  NotEq,     // !=
  And,       // .AND. chain
};

// For Const nodes only the member of the node's result type is meaningful. type keeps the field
// type as declared, so a memo field stays Memo and valueType maps it to text where types are
// compared.
struct Node {
  Op op = Op::Const;
  FieldType type = FieldType::Logical;
  // Op::Const
  std::string text;
  double number = 0;
  Date date;
  bool flag = false;
  // Op::Field, Op::UpperField
  int column = -1;
  size_t width = 0;  // padding width in characters; 0 for memo fields
  // Scratch buffer for nodes that build a text per row.
  int slot = -1;
  // Height of the subtree, 1 for a leaf; make refuses a tree taller than kMaxDepth.
  int depth = 1;
  std::vector<std::unique_ptr<Node>> kids;
};

namespace {

using NodePtr = std::unique_ptr<Node>;

// Deeper texts are refused, so that neither parsing nor evaluation can exhaust the stack.
constexpr int kMaxDepth = 256;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentChar(char c) {
  return isIdentStart(c) || isDigit(c);
}

const char* typeName(FieldType t) {
  switch (t) {
    case FieldType::Character:
    case FieldType::Memo:
      return "text";
    case FieldType::Numeric:
      return "number";
    case FieldType::Date:
      return "date";
    case FieldType::Logical:
      return "logical";
  }
  return "value";
}

// Memo values are texts like any other once read.
FieldType valueType(FieldType t) {
  return t == FieldType::Memo ? FieldType::Character : t;
}

// ---------------------------------------------------------------------------------------
// Lexer

enum class Tok {
  End,
  Text,
  Number,
  Ident,
  LParen,
  RParen,
  Comma,
  Dollar,
  Eq,
  EqEq,
  NotEq,
  Plus,
  Minus,
  And
};

struct Token {
  Tok kind = Tok::End;
  std::string_view text;  // literal contents, digits or identifier
  size_t pos = 0;
  size_t end = 0;
};

// Error positions are 1-based byte offsets. A text literal ends at the next quote of the same kind
// and has no escape, so it cannot hold its own quote character.
bool lex(std::string_view s, std::vector<Token>& out, std::string& error) {
  size_t i = 0;
  auto fail = [&](const std::string& what) {
    error = what + " at " + std::to_string(i + 1);
    return false;
  };
  while (true) {
    while (i < s.size() && isBlank(s[i])) ++i;
    Token t;
    t.pos = i;
    // The End token is always pushed, so the parser can look one token past any real token.
    if (i == s.size()) {
      t.end = i;
      out.push_back(t);
      return true;
    }
    const char c = s[i];
    if (c == '\'' || c == '"') {
      const size_t close = s.find(c, i + 1);
      if (close == std::string_view::npos) return fail("unterminated text");
      t.kind = Tok::Text;
      t.text = s.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
      size_t j = i;
      while (j < s.size() && isDigit(s[j])) ++j;
      // "1.AND." is the number 1 and the operator.
      if (j < s.size() && s[j] == '.' && !(j + 1 < s.size() && isIdentStart(s[j + 1]))) {
        ++j;
        while (j < s.size() && isDigit(s[j])) ++j;
      }
      t.kind = Tok::Number;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (isIdentStart(c)) {
      size_t j = i;
      while (j < s.size() && isIdentChar(s[j])) ++j;
      t.kind = Tok::Ident;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (c == '.') {
      // substr stops at the end of the input, so a short tail like ".an" fails the comparison.
      if (!equalsNoCase(s.substr(i, 5), ".and.")) return fail("unknown operator");
      t.kind = Tok::And;
      i += 5;
    } else if (c == '=') {
      const bool twice = i + 1 < s.size() && s[i + 1] == '=';
      t.kind = twice ? Tok::EqEq : Tok::Eq;
      i += twice ? 2 : 1;
    } else if (c == '!') {
      if (i + 1 >= s.size() || s[i + 1] != '=') return fail("unknown operator");
      t.kind = Tok::NotEq;
      i += 2;
    } else {
      switch (c) {
        case '(':
          t.kind = Tok::LParen;
          break;
        case ')':
          t.kind = Tok::RParen;
          break;
        case ',':
          t.kind = Tok::Comma;
          break;
        case '$':
          t.kind = Tok::Dollar;
          break;
        case '+':
          t.kind = Tok::Plus;
          break;
        case '-':
          t.kind = Tok::Minus;
          break;
        default:
          return fail("unexpected character");
      }
      ++i;
    }
    t.end = i;
    out.push_back(t);
  }
}

// ---------------------------------------------------------------------------------------
// Evaluation

struct Ctx {
  // bufs points at one string per slot numbered by the parser; a text node's result view may point
  // into its slot.
  const Dataset& data;
  size_t row;
  std::string* bufs;  // one per slot
};

std::string_view evalText(const Node& n, Ctx& c);
double evalNumber(const Node& n, Ctx& c);
Date evalDate(const Node& n, Ctx& c);
bool evalBool(const Node& n, Ctx& c);

// A text field's value as stored (unpadded; upper-cased for UpperField), and its width.
std::string_view storedText(const Node& n, const Ctx& c) {
  const Column& col = c.data.columns[static_cast<size_t>(n.column)];
  const auto& texts = n.op == Op::UpperField ? col.upperText() : col.text;
  // Rows past the end of the column read as empty text.
  return c.row < texts.size() ? std::string_view(texts[c.row]) : std::string_view();
}

// Whether `needle` occurs in `text` followed by `width` padding (see padCount). A match
// that runs into the padding ends in blanks, so only such needles look past the text.
bool containsPadded(std::string_view text, size_t width, std::string_view needle) {
  // An empty needle always matches. Example: text "ab" in width 4 with needle "b" plus two blanks,
  // when padCount gives 2: the needle is not in "ab", it has two trailing blanks, inPad 1 tests
  // for "b " and fails, inPad 2 tests for "b" and succeeds.
  if (needle.empty() || findBytes(text, 0, needle) != std::string_view::npos) return true;
  if (needle.back() != ' ' || width == 0) return false;
  size_t trailing = 0;
  while (trailing < needle.size() && needle[needle.size() - 1 - trailing] == ' ') ++trailing;
  const size_t pad = detail::padCount(text, width);
  // Only the needle's trailing blanks can lie in the padding, and no more of them than there are
  // pad blanks.
  for (size_t inPad = 1; inPad <= std::min(trailing, pad); ++inPad) {
    if (text.ends_with(needle.substr(0, needle.size() - inPad))) return true;
  }
  return false;
}

size_t leftCount(double n) {
  if (!(n > 0)) return 0;  // negative, zero or NaN
  // Huge or infinite counts are capped so that the cast stays in range.
  if (n >= 1e15) return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(n);
}

std::string_view evalText(const Node& n, Ctx& c) {
  switch (n.op) {
    case Op::Const:
      return n.text;
    case Op::Field:
    case Op::UpperField: {
      const std::string_view v = storedText(n, c);
      // Width 0 means no padding, so the stored text is returned as a view without a copy.
      if (n.width == 0) return v;
      // The returned view points into this node's slot and holds only until the node is evaluated
      // again.
      std::string& buf = c.bufs[n.slot];
      buf.assign(v);
      buf.append(detail::padCount(v, n.width), ' ');
      return buf;
    }
    case Op::Upper: {
      const std::string_view v = evalText(*n.kids[0], c);
      std::string& buf = c.bufs[n.slot];
      buf.clear();
      detail::appendMapped(buf, v, true);
      return buf;
    }
    case Op::Left: {
      const std::string_view v = evalText(*n.kids[0], c);
      // Left returns a view into its argument's text, which is why make gives it no slot.
      return utf8Left(v, leftCount(evalNumber(*n.kids[1], c)));
    }
    case Op::Concat: {
      std::string& buf = c.bufs[n.slot];
      buf.clear();
      // Each child's text is copied into the buffer before the next child runs, so children that
      // reuse their own slots cannot disturb it.
      for (const auto& k : n.kids) buf.append(evalText(*k, c));
      return buf;
    }
    default:
      return {};
  }
}

double evalNumber(const Node& n, Ctx& c) {
  switch (n.op) {
    case Op::Const:
      return n.number;
    case Op::Field: {
      const auto& v = c.data.columns[static_cast<size_t>(n.column)].number;
      // Rows past the column read as 0; dates read as the empty date and logicals as false the
      // same way.
      return c.row < v.size() ? v[c.row] : 0.0;
    }
    case Op::Add: {
      double sum = 0;
      for (const auto& k : n.kids) sum += evalNumber(*k, c);
      return sum;
    }
    default:
      return 0;
  }
}

Date evalDate(const Node& n, Ctx& c) {
  switch (n.op) {
    case Op::Const:
      return n.date;
    case Op::Field: {
      const auto& v = c.data.columns[static_cast<size_t>(n.column)].date;
      return c.row < v.size() ? v[c.row] : Date{};
    }
    case Op::CtoD:
      return dateFromText(evalText(*n.kids[0], c));
    default:
      return {};
  }
}

// `=` and `!=`: texts follow the non-exact rule, true when the right text is a prefix of
// the left one (so an empty right text is always equal); other types compare exactly.
bool equal(const Node& a, const Node& b, bool exact, Ctx& c) {
  switch (valueType(a.type)) {
    case FieldType::Character: {
      const std::string_view l = evalText(a, c);
      const std::string_view r = evalText(b, c);
      // Example: with a width-10 field NAME holding Smith, NAME = 'Smith' is true but NAME ==
      // 'Smith' is false, since the left side carries five padding blanks.
      return exact ? l == r : l.starts_with(r);
    }
    case FieldType::Numeric:
      return evalNumber(a, c) == evalNumber(b, c);
    case FieldType::Date:
      return evalDate(a, c) == evalDate(b, c);
    default:
      return evalBool(a, c) == evalBool(b, c);
  }
}

bool evalBool(const Node& n, Ctx& c) {
  switch (n.op) {
    case Op::Const:
      return n.flag;
    case Op::Field: {
      const auto& v = c.data.columns[static_cast<size_t>(n.column)].logical;
      // A row past the column reads as false.
      return c.row < v.size() && v[c.row] != 0;
    }
    case Op::Contains: {
      const std::string_view needle = evalText(*n.kids[0], c);
      const Node& hay = *n.kids[1];
      if (hay.op == Op::Field || hay.op == Op::UpperField) {
        // A field haystack is searched unpadded, with containsPadded accounting for the blanks, so
        // no padded copy is built per row.
        return containsPadded(storedText(hay, c), hay.width, needle);
      }
      return findBytes(evalText(hay, c), 0, needle) != std::string_view::npos;
    }
    case Op::Eq:
      return equal(*n.kids[0], *n.kids[1], false, c);
    case Op::ExactEq:
      return equal(*n.kids[0], *n.kids[1], true, c);
    case Op::NotEq:
      return !equal(*n.kids[0], *n.kids[1], false, c);
    case Op::And:
      // Stops at the first false conjunct; later ones are not evaluated for this row.
      for (const auto& k : n.kids) {
        if (!evalBool(*k, c)) return false;
      }
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------
// Parser: and := rel (.AND. rel)* ; rel := add (($ | = | == | !=) add)* ;
// add := primary (+ primary)* ; primary := literal | field | func(args) | (and)

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, const std::vector<FieldInfo>& fields)
      : t_(tokens), fields_(fields) {}

  // Tokens left over before End, as in "1 2", make the whole parse fail.
  NodePtr parse() {
    NodePtr root = parseAnd();
    if (root && peek().kind != Tok::End) return fail("unexpected element");
    return root;
  }

  std::string error;
  // Count of scratch buffers a single evaluation needs, one per numbered slot.
  int slots = 0;
  // Column and declared type of each field node, checked by fits before any dataset is read.
  std::vector<std::pair<int, FieldType>> used;  // fields the expression reads

 private:
  const Token& peek() const { return t_[i_]; }
  // Never moves past the last token, End, so taking at the end keeps returning End.
  const Token& take() { return t_[i_ < t_.size() - 1 ? i_++ : i_]; }

  NodePtr fail(const std::string& what) {
    // Only the first error is kept, so the message names the earliest failure.
    if (error.empty()) error = what + " at " + std::to_string(peek().pos + 1);
    return nullptr;
  }
  NodePtr typeError(const char* op, const Node& a, const Node* b, size_t pos) {
    if (error.empty()) {
      error = std::string("'") + op + "' cannot take " + typeName(a.type);
      if (b) error += std::string(" and ") + typeName(b->type);
      error += " at " + std::to_string(pos + 1);
    }
    return nullptr;
  }

  // Finishes a node: depth check, scratch slot, and folding of field-free parts.
  NodePtr make(Op op, FieldType type, std::vector<NodePtr> kids) {
    auto n = std::make_unique<Node>();
    n->op = op;
    n->type = type;
    n->kids = std::move(kids);
    for (const auto& k : n->kids) n->depth = std::max(n->depth, k->depth + 1);
    // A chain like a = b = c nests one level per operator while the parser loops rather than
    // recurses, so this check is what bounds evaluation depth.
    if (n->depth > kMaxDepth) return fail("expression nested too deeply");
    // Slots are numbered in creation order across the whole expression, so each text-building node
    // owns its own buffer in the per-evaluation array.
    if (op == Op::Upper || op == Op::Concat) n->slot = slots++;
    const bool foldable = std::all_of(n->kids.begin(), n->kids.end(),
                                      [](const NodePtr& k) { return k->op == Op::Const; });
    // Folding needs at least one child; a leaf Const is already a value.
    if (foldable && !n->kids.empty()) fold(*n);
    return n;
  }

  void fold(Node& n) {
    // With only Const children the empty dataset is never read; bufs covers every slot numbered so
    // far, this node's included.
    static const Dataset kNoData;
    std::vector<std::string> bufs(static_cast<size_t>(slots));
    Ctx c{kNoData, 0, bufs.data()};
    switch (valueType(n.type)) {
      case FieldType::Character:
        n.text = std::string(evalText(n, c));
        break;
      case FieldType::Numeric:
        n.number = evalNumber(n, c);
        break;
      case FieldType::Date:
        n.date = evalDate(n, c);
        break;
      default:
        n.flag = evalBool(n, c);
        break;
    }
    n.op = Op::Const;
    n.kids.clear();
    n.depth = 1;
  }

  NodePtr constant(FieldType type) {
    auto n = std::make_unique<Node>();
    n->type = type;
    return n;
  }

  NodePtr parseAnd() {
    // A type error anywhere in the chain is reported at the start of its first operand.
    const size_t pos = peek().pos;
    NodePtr first = parseRel();
    if (!first || peek().kind != Tok::And) return first;
    std::vector<NodePtr> kids;
    kids.push_back(std::move(first));
    while (peek().kind == Tok::And) {
      take();
      NodePtr next = parseRel();
      if (!next) return nullptr;
      kids.push_back(std::move(next));
    }
    for (const auto& k : kids) {
      // Types are checked only after the whole chain has parsed, so a later syntax error is
      // reported first.
      if (k->type != FieldType::Logical) return typeError(".AND.", *k, nullptr, pos);
    }
    return make(Op::And, FieldType::Logical, std::move(kids));
  }

  NodePtr parseRel() {
    NodePtr left = parseAdd();
    while (left) {
      const Token& opTok = peek();
      Op op;
      const char* name;
      switch (opTok.kind) {
        case Tok::Dollar:
          op = Op::Contains;
          name = "$";
          break;
        case Tok::Eq:
          op = Op::Eq;
          name = "=";
          break;
        case Tok::EqEq:
          op = Op::ExactEq;
          name = "==";
          break;
        case Tok::NotEq:
          op = Op::NotEq;
          name = "!=";
          break;
        default:
          return left;
      }
      const size_t pos = take().pos;
      NodePtr right = parseAdd();
      if (!right) return nullptr;
      const FieldType a = valueType(left->type), b = valueType(right->type);
      // Memo and character operands compare as text; $ takes texts only.
      if (a != b || (op == Op::Contains && a != FieldType::Character)) {
        return typeError(name, *left, right.get(), pos);
      }
      std::vector<NodePtr> kids;
      kids.push_back(std::move(left));
      kids.push_back(std::move(right));
      left = make(op, FieldType::Logical, std::move(kids));
    }
    // Reached only when parseAdd or make failed, with the error already set.
    return nullptr;
  }

  NodePtr parseAdd() {
    NodePtr first = parsePrimary();
    if (!first || peek().kind != Tok::Plus) return first;
    const size_t pos = peek().pos;
    const FieldType type = valueType(first->type);
    std::vector<NodePtr> kids;
    kids.push_back(std::move(first));
    while (peek().kind == Tok::Plus) {
      take();
      NodePtr next = parsePrimary();
      if (!next) return nullptr;
      kids.push_back(std::move(next));
    }
    for (const auto& k : kids) {
      // Every operand must match the first one's type, and only texts or numbers qualify. Example:
      // 'a' + 1 fails with "'+' cannot take text and number".
      if (valueType(k->type) != type ||
          (type != FieldType::Character && type != FieldType::Numeric)) {
        return typeError("+", *kids[0], k.get(), pos);
      }
    }
    const bool text = type == FieldType::Character;
    return make(text ? Op::Concat : Op::Add, type, std::move(kids));
  }

  NodePtr number(const Token& digits, bool negative) {
    double v = 0;
    const char* end = digits.text.data() + digits.text.size();
    const auto r = std::from_chars(digits.text.data(), end, v);
    // A token that from_chars does not consume fully, or whose value is out of range, is refused.
    if (r.ec != std::errc() || r.ptr != end) return fail("bad number");
    NodePtr n = constant(FieldType::Numeric);
    n->number = negative ? -v : v;
    return n;
  }

  NodePtr parsePrimary() {
    const Token& tok = peek();
    switch (tok.kind) {
      case Tok::Text: {
        take();
        NodePtr n = constant(FieldType::Character);
        n->text = std::string(tok.text);
        return n;
      }
      case Tok::Number:
        take();
        return number(tok, false);
      case Tok::Plus:
      case Tok::Minus: {
        // A sign belongs to the number written right after it.
        const Token& next = t_[i_ + 1];
        if (next.kind != Tok::Number || next.pos != tok.end) return fail("sign without a number");
        take();
        take();
        return number(next, tok.kind == Tok::Minus);
      }
      case Tok::LParen: {
        take();
        if (++nesting_ > kMaxDepth) return fail("expression nested too deeply");
        NodePtr inner = parseAnd();
        if (!inner) return nullptr;
        if (peek().kind != Tok::RParen) return fail("')' expected");
        take();
        // nesting_ is restored only on success; on failure the whole parse is abandoned anyway.
        --nesting_;
        return inner;
      }
      case Tok::Ident:
        take();
        // An identifier followed by '(' is a function call; otherwise it names a field, matched
        // without regard to letter case.
        if (peek().kind == Tok::LParen) return call(tok);
        return field(tok);
      case Tok::End:
        return fail("unexpected end");
      default:
        return fail("value expected");
    }
  }

  NodePtr field(const Token& name) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (!equalsNoCase(fields_[i].name, name.text)) continue;
      const FieldInfo& f = fields_[i];
      auto n = std::make_unique<Node>();
      n->op = Op::Field;
      n->type = f.type;
      n->column = static_cast<int>(i);
      // Only character fields with a positive width get padding and a slot; memo, number, date and
      // logical fields are read straight from their vectors.
      if (f.type == FieldType::Character && f.width > 0) n->width = static_cast<size_t>(f.width);
      if (n->width > 0) n->slot = slots++;
      used.emplace_back(n->column, f.type);
      return n;
    }
    error = "unknown field '" + std::string(name.text) + "' at " + std::to_string(name.pos + 1);
    return nullptr;
  }

  NodePtr call(const Token& name) {
    take();  // '('
    if (++nesting_ > kMaxDepth) return fail("expression nested too deeply");
    std::vector<NodePtr> args;
    if (peek().kind != Tok::RParen) {
      while (true) {
        NodePtr a = parseAnd();
        if (!a) return nullptr;
        args.push_back(std::move(a));
        if (peek().kind != Tok::Comma) break;
        take();
      }
    }
    if (peek().kind != Tok::RParen) return fail("')' expected");
    take();
    --nesting_;

    auto wrong = [&]() {
      error =
          "wrong arguments for " + std::string(name.text) + " at " + std::to_string(name.pos + 1);
      return nullptr;
    };
    auto isText = [&](size_t k) { return valueType(args[k]->type) == FieldType::Character; };
    if (equalsNoCase(name.text, "upper")) {
      if (args.size() != 1 || !isText(0)) return wrong();
      // Upper of a bare field becomes the field node itself, marked UpperField with its width and
      // slot kept, and typed Character so that Upper of a memo field is text.
      if (args[0]->op == Op::Field) {  // served from the column's cache
        args[0]->op = Op::UpperField;
        args[0]->type = FieldType::Character;
        return std::move(args[0]);
      }
      return make(Op::Upper, FieldType::Character, std::move(args));
    }
    if (equalsNoCase(name.text, "ctod")) {
      if (args.size() != 1 || !isText(0)) return wrong();
      return make(Op::CtoD, FieldType::Date, std::move(args));
    }
    if (equalsNoCase(name.text, "left")) {
      // The count argument must be a number; the text argument may be character or memo.
      if (args.size() != 2 || !isText(0) || args[1]->type != FieldType::Numeric) return wrong();
      return make(Op::Left, FieldType::Character, std::move(args));
    }
    error = "unknown function '" + std::string(name.text) + "' at " + std::to_string(name.pos + 1);
    return nullptr;
  }

  const std::vector<Token>& t_;
  const std::vector<FieldInfo>& fields_;
  size_t i_ = 0;
  int nesting_ = 0;
};

// ---------------------------------------------------------------------------------------
// Whole-table evaluation

// `<constant text> $ <text field or Upper(field)>` with a needle that cannot run into the
// padding: answered by one scan over the packed column.
bool scannable(const Node& n) {
  if (n.op != Op::Contains) return false;
  const Node& needle = *n.kids[0];
  const Node& hay = *n.kids[1];
  // A needle ending in a blank could match into padding that the packed text lacks, and a NUL
  // could match across a row end; both cases go to evalBool instead.
  return needle.op == Op::Const && !needle.text.empty() && needle.text.back() != ' ' &&
         needle.text.find('\0') == std::string::npos &&
         (hay.op == Op::Field || hay.op == Op::UpperField);
}

void scan(const Node& n, const Dataset& data, std::vector<uint8_t>& mask) {
  const std::string_view needle = n.kids[0]->text;
  const Node& hay = *n.kids[1];
  const Column& col = data.columns[static_cast<size_t>(hay.column)];
  const PackedText& packed = col.packedText(hay.op == Op::UpperField);
  const std::string_view bytes = packed.bytes;
  // Rows are capped by both the mask and the packed column, so a column shorter than the dataset
  // leaves its extra rows failing.
  const size_t rows = std::min(mask.size(), packed.start.size() - 1);

  // Few rows left by earlier conjuncts: look at those rows only.
  const auto passing = static_cast<size_t>(std::count(mask.begin(), mask.end(), 1));
  // Example: with 1000 rows and fewer than 125 still passing, each passing row is searched on its
  // own instead of scanning the whole column.
  if (passing < mask.size() / 8) {
    for (size_t r = 0; r < mask.size(); ++r) {
      if (!mask[r]) continue;
      if (r >= rows) {
        mask[r] = 0;
        continue;
      }
      // The length leaves out the row's terminating NUL.
      const size_t from = packed.start[r], len = packed.start[r + 1] - 1 - from;
      mask[r] = findBytes(bytes.substr(from, len), 0, needle) != std::string_view::npos;
    }
    return;
  }

  // Matches cannot cross a row end: the NUL separators never occur in the needle.
  size_t next = 0;  // first row not yet decided
  size_t pos = 0;
  while ((pos = findBytes(bytes, pos, needle)) != std::string_view::npos) {
    // upper_bound finds the first start past pos, so the row before it holds the match; beginning
    // at next skips rows already decided.
    const auto it = std::upper_bound(packed.start.begin() + static_cast<ptrdiff_t>(next),
                                     packed.start.end(), pos);
    const size_t r = static_cast<size_t>(it - packed.start.begin()) - 1;
    if (r >= rows) break;
    // Rows between the last decision and the matching row had no match and are cleared; the
    // matching row keeps its mask value, so an earlier conjunct's 0 stays 0.
    std::fill(mask.begin() + static_cast<ptrdiff_t>(next), mask.begin() + static_cast<ptrdiff_t>(r),
              0);
    next = r + 1;
    // The search resumes at the next row's start, skipping any further matches in the same row.
    pos = packed.start[next];
  }
  // Rows after the last match, and any past the packed rows, fail.
  std::fill(mask.begin() + static_cast<ptrdiff_t>(std::min(next, mask.size())), mask.end(), 0);
}

void narrow(const Node& n, const Dataset& data, std::vector<uint8_t>& mask,
            std::vector<std::string>& bufs) {
  if (n.op == Op::And) {
    // Conjuncts narrow the same mask in order, so each later one looks only at rows still passing.
    for (const auto& k : n.kids) narrow(*k, data, mask, bufs);
    return;
  }
  if (scannable(n)) {
    scan(n, data, mask);
    return;
  }
  for (size_t r = 0; r < mask.size(); ++r) {
    if (!mask[r]) continue;
    Ctx c{data, r, bufs.data()};
    // The slot buffers are shared across rows; every text node clears or assigns its slot before
    // reading it.
    mask[r] = evalBool(n, c);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

struct Compiled::Impl {
  std::string text;
  NodePtr root;
  int slots = 0;
  std::vector<std::pair<int, FieldType>> used;

  // A dataset whose columns do not match the compiled fields is never read.
  bool fits(const Dataset& data) const {
    return std::all_of(used.begin(), used.end(), [&](const auto& u) {
      return static_cast<size_t>(u.first) < data.columns.size() &&
             data.columns[static_cast<size_t>(u.first)].info.type == u.second;
    });
  }
};

Compiled::Compiled() : impl_(std::make_unique<Impl>()) {}
Compiled::Compiled(Compiled&&) noexcept = default;
Compiled& Compiled::operator=(Compiled&&) noexcept = default;
Compiled::~Compiled() = default;

std::optional<Compiled> Compiled::compile(std::string_view text,
                                          const std::vector<FieldInfo>& fields,
                                          std::string* error) {
  std::string err;
  std::vector<Token> tokens;
  if (lex(text, tokens, err)) {
    Parser p(tokens, fields);
    NodePtr root = p.parse();
    if (root) {
      Compiled c;
      c.impl_->text = std::string(text);
      c.impl_->root = std::move(root);
      c.impl_->slots = p.slots;
      c.impl_->used = std::move(p.used);
      return c;
    }
    err = p.error;
  }
  // Lexer and parser errors both arrive through err; an empty message is replaced by a generic
  // one.
  if (error) *error = err.empty() ? "invalid expression" : err;
  return std::nullopt;
}

const std::string& Compiled::text() const {
  return impl_->text;
}

FieldType Compiled::resultType() const {
  // A memo-typed root is reported as character.
  return valueType(impl_->root->type);
}

Value Compiled::eval(const Dataset& data, size_t row) const {
  // Data whose columns differ from the compiled ones yields an empty Value; each call gets its own
  // slot buffers.
  if (!impl_->fits(data)) return {};
  std::vector<std::string> bufs(static_cast<size_t>(impl_->slots));
  Ctx c{data, row, bufs.data()};
  const Node& n = *impl_->root;
  switch (valueType(n.type)) {
    case FieldType::Character:
      return std::string(evalText(n, c));
    case FieldType::Numeric:
      return evalNumber(n, c);
    case FieldType::Date:
      return evalDate(n, c);
    default:
      return evalBool(n, c);
  }
}

bool Compiled::test(const Dataset& data, size_t row) const {
  // A non-logical expression or mismatched data tests false for every row.
  if (impl_->root->type != FieldType::Logical || !impl_->fits(data)) return false;
  std::vector<std::string> bufs(static_cast<size_t>(impl_->slots));
  Ctx c{data, row, bufs.data()};
  return evalBool(*impl_->root, c);
}

void Compiled::testAll(const Dataset& data, std::vector<uint8_t>& mask) const {
  const bool condition = impl_->root->type == FieldType::Logical && impl_->fits(data);
  // The mask starts all 1 for a usable condition and all 0 otherwise, so a non-condition selects
  // no row.
  mask.assign(data.rows, condition ? 1 : 0);
  if (!condition) return;
  std::vector<std::string> bufs(static_cast<size_t>(impl_->slots));
  narrow(*impl_->root, data, mask, bufs);
}

bool isValidCondition(std::string_view text, const std::vector<FieldInfo>& fields) {
  const auto c = Compiled::compile(text, fields);
  return c && c->resultType() == FieldType::Logical;
}

// Builds expression text whose value is the given text, since literals have no escape. Example:
// for a'b"c the runs give 'a' + "'b" + '"c'.
std::string quoteLiteral(std::string_view text) {
  std::string out;
  auto quoted = [&](char quote, std::string_view run) {
    out.push_back(quote);
    out.append(run);
    out.push_back(quote);
  };
  if (text.find('\'') == std::string_view::npos) {
    quoted('\'', text);
  } else if (text.find('"') == std::string_view::npos) {
    quoted('"', text);
  } else {
    while (!text.empty()) {
      // The longest run that one kind of quote can enclose.
      const char quote = text.front() == '\'' ? '"' : '\'';
      // A quote that no longer occurs leaves npos, clamped here to the rest of the text.
      const size_t run = std::min(text.find(quote), text.size());
      if (!out.empty()) out += " + ";
      quoted(quote, text.substr(0, run));
      text.remove_prefix(run);
    }
  }
  return out;
}

}  // namespace quarvel::expr
