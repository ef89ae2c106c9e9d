#include "cobol/expander.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

// The expander is a pipeline of pull stages, each asking the one before it for a token:
//
//  1. a file's tokens, less conditional-compilation directives and the text they exclude,
//     debugging lines outside WITH DEBUGGING MODE, and comment-entries;
//  2. COPY and EXEC SQL INCLUDE: a stack of frames, one per file being read, each applying
//     the REPLACING phrases of the COPY statements that brought it in;
//  3. the REPLACE statement, over the text that stage 2 gives;
//  and after stages 2 and 3, the joining of word pieces that a replacement made adjacent
//  (`:TAG:-NAME` become `WS-NAME`).
//
// Each stage holds only the few tokens it looks ahead to match a statement or a replacing
// pattern, so memory follows the nesting depth and not the expanded size.

namespace quorvel::cobol {
namespace {

// A token passing through the stages; `replaced` marks text that a replacement made, the
// only text whose glued word pieces are joined.
// The words the stages react to, told apart once per token.
enum class Kw : std::uint8_t {
  kNone,
  kCopy,
  kExec,
  kEndExec,
  kReplace,
  kDivision,
  kMode,
  kIdentification,  // IDENTIFICATION or ID
  kProcedure,
  kDebugging,
  kEnvironment,
  kData,
  kProgramId,
  kCommentParagraph,  // AUTHOR, INSTALLATION, DATE-WRITTEN, DATE-COMPILED, SECURITY, REMARKS
};

Kw keyword(const Token& t) {
  // The shapes of these words, in expander.h, let Expander::next pass over other words; a
  // word added here must be added there.
  if (t.kind != TokenKind::kWord || !expander_detail::mayBeStageWord(t.text)) return Kw::kNone;
  const std::string_view s = t.text;
  auto is = [s](std::string_view upper) { return equalsUpper(s, upper); };
  const char first = static_cast<char>(s.empty() ? 0 : (s[0] | 0x20));
  switch (s.size()) {
    case 2:
      return is("ID") ? Kw::kIdentification : Kw::kNone;
    case 4:
      if (first == 'c') return is("COPY") ? Kw::kCopy : Kw::kNone;
      if (first == 'e') return is("EXEC") ? Kw::kExec : Kw::kNone;
      if (first == 'm') return is("MODE") ? Kw::kMode : Kw::kNone;
      if (first == 'd') return is("DATA") ? Kw::kData : Kw::kNone;
      return Kw::kNone;
    case 6:
      return is("AUTHOR") ? Kw::kCommentParagraph : Kw::kNone;
    case 7:
      if (first == 'r') {
        if (is("REPLACE")) return Kw::kReplace;
        if (is("REMARKS")) return Kw::kCommentParagraph;
      }
      return Kw::kNone;
    case 8:
      if (first == 'd') return is("DIVISION") ? Kw::kDivision : Kw::kNone;
      if (first == 'e') return is("END-EXEC") ? Kw::kEndExec : Kw::kNone;
      if (first == 's') return is("SECURITY") ? Kw::kCommentParagraph : Kw::kNone;
      return Kw::kNone;
    case 9:
      if (first == 'p') return is("PROCEDURE") ? Kw::kProcedure : Kw::kNone;
      if (first == 'd') return is("DEBUGGING") ? Kw::kDebugging : Kw::kNone;
      return Kw::kNone;
    case 10:
      return is("PROGRAM-ID") ? Kw::kProgramId : Kw::kNone;
    case 11:
      return is("ENVIRONMENT") ? Kw::kEnvironment : Kw::kNone;
    case 12:
      return is("INSTALLATION") || is("DATE-WRITTEN") ? Kw::kCommentParagraph : Kw::kNone;
    case 13:
      return is("DATE-COMPILED") ? Kw::kCommentParagraph : Kw::kNone;
    case 14:
      return is("IDENTIFICATION") ? Kw::kIdentification : Kw::kNone;
    default:
      return Kw::kNone;
  }
}

struct Item {
  Token tok;
  bool replaced = false;
  Kw kw = Kw::kNone;
};

// One REPLACING or REPLACE operand pair.
struct Rule {
  enum class Mode : std::uint8_t { kFull, kLeading, kTrailing };
  Mode mode = Mode::kFull;
  std::vector<Token> pattern;
  std::vector<Token> replacement;
};

// The rules in force for a text: its own, then those of the enclosing COPY (a copybook that
// a copybook copies takes the outer REPLACING too) or of the earlier REPLACE ALSO.
struct RuleSet {
  std::vector<Rule> rules;
  std::shared_ptr<const RuleSet> parent;
};

// A pseudo-text longer than this is taken for an unmatched `==`.
constexpr std::size_t kMaxPseudoText = 4096;
// A word that replacement pieces join grows no longer than this: no compiler takes a word of
// even a tenth of it.
constexpr std::size_t kLongestJoinedWord = 4096;

bool isPunct(const Token& t, std::string_view text) {
  return t.kind == TokenKind::kPunct && t.text == text;
}

bool isPeriod(const Token& t) { return t.kind == TokenKind::kPeriod; }

// Whether text token `t` is what pattern token `p` stands for: words ignore letter case,
// everything else compares exactly.
bool sameToken(const Token& p, const Token& t) {
  if (p.kind != t.kind) return false;
  if (p.kind == TokenKind::kWord) return equalsIgnoringCase(p.text, t.text);
  if (p.kind == TokenKind::kLiteral) {
    constexpr std::uint8_t kLiteralKind = kHexLiteral | kNationalLiteral;
    return p.text == t.text && (p.flags & kLiteralKind) == (t.flags & kLiteralKind);
  }
  return p.text == t.text;
}

Location locationOf(const Token& t) {
  return Location{t.file ? *t.file : std::string(), t.line, t.column, t.length};
}

// ---- conditional compilation ----

// A directive's text as a message quotes it: a runaway line is not repeated whole.
std::string shortened(std::string_view text) {
  constexpr std::size_t kQuoted = 72;
  if (text.size() <= kQuoted) return std::string(text);
  return std::string(text.substr(0, kQuoted)) + "...";
}

// A value of a compile-time name or of an operand in a condition.
struct Value {
  enum class Kind : std::uint8_t { kFlag, kAlphanumeric, kNumber };
  Kind kind = Kind::kFlag;  // kFlag: defined without a value, equal to nothing
  std::string text;
  double number = 0;
};

bool parseNumber(std::string_view s, double& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  double value = 0;
  bool digits = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    value = value * 10 + (s[i] - '0');
    digits = true;
  }
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    double scale = 0.1;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      value += (s[i] - '0') * scale;
      scale /= 10;
      digits = true;
    }
  }
  if (!digits || i != s.size()) return false;
  out = negative ? -value : value;
  return true;
}

// A -D value as given on a command line: quoted text, a number, or bare text.
Value valueFromOption(const std::optional<std::string>& given) {
  Value v;
  if (!given) return v;
  std::string_view s = *given;
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) {
    v.kind = Value::Kind::kAlphanumeric;
    v.text = std::string(s.substr(1, s.size() - 2));
  } else if (parseNumber(s, v.number)) {
    v.kind = Value::Kind::kNumber;
  } else {
    v.kind = Value::Kind::kAlphanumeric;
    v.text = std::string(s);
  }
  return v;
}

// A piece of a directive's text.
struct DirToken {
  enum class Kind : std::uint8_t { kName, kString, kNumber, kOperator };
  Kind kind = Kind::kName;
  std::string_view text;
};

bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '$' || c == '#' || c == '@' || c == '.';
}

// The pieces of a directive's text after its `>>` or `$`.
std::vector<DirToken> splitDirective(std::string_view text) {
  std::vector<DirToken> out;
  std::size_t i = 0;
  if (text.substr(0, 2) == ">>") {
    i = 2;
  } else if (!text.empty() && text[0] == '$') {
    i = 1;
  }
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == ',' || c == ';' || static_cast<unsigned char>(c) < 32) {
      ++i;
      continue;
    }
    std::size_t start = i;
    if (c == '\'' || c == '"') {
      std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) close = text.size();
      out.push_back({DirToken::Kind::kString, text.substr(i + 1, close - i - 1)});
      i = close + 1;
      continue;
    }
    bool signedNumber =
        (c == '+' || c == '-') && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
    if (isNameChar(c) || signedNumber) {
      ++i;
      while (i < text.size() && isNameChar(text[i])) ++i;
      std::string_view word = text.substr(start, i - start);
      double ignored = 0;
      out.push_back(
          {parseNumber(word, ignored) ? DirToken::Kind::kNumber : DirToken::Kind::kName, word});
      continue;
    }
    std::size_t n = 1;
    if (i + 1 < text.size()) {
      std::string_view two = text.substr(i, 2);
      if (two == "<>" || two == "<=" || two == ">=") n = 2;
    }
    out.push_back({DirToken::Kind::kOperator, text.substr(i, n)});
    i += n;
  }
  return out;
}

// One >>IF (or $IF) open at this point of the text.
struct Conditional {
  bool parentActive = true;  // the text around it is kept
  bool active = true;        // the current branch is kept
  bool taken = false;        // some branch was kept already
  Location where;            // the >>IF, for a missing >>END-IF
};

// What the last word of the text was, for the word pairs the first stage looks for.
enum class Prev : std::uint8_t { kOther, kIdentification, kProcedure, kDebugging };

}  // namespace

class Expander::Impl {
 public:
  Impl(std::shared_ptr<const LexedFile> main, CopybookCache& cache, const ExpandOptions& options,
       Diagnostics& diagnostics, std::vector<CopyUse>& copies, std::vector<Location>& outerCopies,
       FastRange& fast)
      : main_(std::move(main)),
        cache_(cache),
        options_(options),
        diagnostics_(diagnostics),
        copies_(copies),
        outerCopies_(outerCopies),
        fast_(fast) {
    for (const auto& [name, value] : options_.defines)
      defines_[toUpper(name)] = valueFromOption(value);
    if (main_) {
      Frame& f = pushFrame();
      f.file = main_.get();
      f.member = main_->path;
      f.path = &*paths_.insert(main_->path).first;
    }
    armFast();
  }

  // Expander::next when its fast range did not serve: the stages give the next token, and
  // the fast range opens again if they are left idle.
  bool slowNext(Token& token) {
    if (fast_.pos != fast_.end && plain(*fast_.pos)) {
      // A word shaped like one of keyword()'s that is none of them.
      token = *fast_.pos++;
      token.origin = fast_.origin;
      return true;
    }
    leaveFast();
    Item item;
    if (!joined(held4_, item, [this](Item& out) { return replaceNext(out); })) return false;
    token = item.tok;
    lastOwn_ = !item.replaced && main_ && token.file == &main_->path;
    armFast();
    return true;
  }

  // A token that no stage reacts to, where nothing is held and no replacing is in force.
  static bool plain(const Token& t) {
    return (t.flags & (kDebugLine | kUnterminated)) == 0 && t.kind != TokenKind::kDirective &&
           keyword(t) == Kw::kNone;
  }

  // Opens the fast range over the rest of the current file when no stage holds anything and
  // nothing is in force that a token must pass through.
  void armFast() {
    if (depth_ == 0 || !out2_.empty() || !out3_.empty() || !look3_.empty() || held2_ || held4_ ||
        pendingGlue2_ || pendingGlue3_ || replace_ || pendingEntry_ || skippingEntry_ ||
        !active()) {
      return;
    }
    Frame& f = top();
    const std::vector<Token>& tokens = f.file->tokens;
    if (!f.look.empty() || f.rules || f.skipPeriod || f.pos >= tokens.size()) return;
    fastFrame_ = &f;
    fastStart_ = tokens.data() + f.pos;
    fast_.pos = fastStart_;
    fast_.end = tokens.data() + tokens.size();
    fast_.origin = f.origin;
  }

  // Back to the stages: the frame learns how far the fast range took it, and stage 1 that the
  // last word it saw, if the range gave any token, began none of its word pairs.
  void leaveFast() {
    if (fastFrame_ == nullptr) return;
    if (fast_.pos != fastStart_) prev_ = Prev::kOther;
    fastFrame_->pos = static_cast<std::size_t>(fast_.pos - fastFrame_->file->tokens.data());
    fastFrame_ = nullptr;
    fastStart_ = nullptr;
    fast_ = FastRange{};
  }

  void startProgram() {
    // Only a program that the source's own text starts has budgets of its own: one that a
    // copybook or a replacement brings in is part of what the budgets count, or text that
    // copies or replaces a program boundary would reset them without end.
    const bool own = fastFrame_ != nullptr && fast_.pos != fastStart_
                         ? fastFrame_->file == main_.get()
                         : lastOwn_;
    if (own) {
      linesUsed_ = 0;
      replacedUsed_ = 0;
      spent_ = false;
    }
    debugMode_ = false;
    beforeProcedure_ = true;
  }

 private:
  struct Frame {
    // Kept alive by main_ or by the cache, which holds its files as long as it lives: no
    // count is taken per COPY, which threads copying the same copybook would contend for.
    const LexedFile* file = nullptr;
    std::string member;                 // as the COPY statement named it; the main file's path
    const std::string* path = nullptr;  // its file's path, one pointer per path (paths_)
    std::size_t pos = 0;
    std::shared_ptr<const RuleSet> rules;  // REPLACING in force for this file's text
    std::size_t condBase = 0;              // conditionals open when the file began
    bool inExec = false;                   // inside EXEC ... END-EXEC
    bool skipPeriod = false;               // the period after EXEC SQL INCLUDE ... END-EXEC
    std::uint16_t origin = 0;              // Token::origin of the file's text
    std::deque<Item> look;                 // tokens read ahead, in order
  };

  // ---- stage 1: one file's program text ----

  bool active() const { return conds_.empty() || conds_.back().active; }

  bool rawNext(Frame& f, Item& out) {
    const std::vector<Token>& tokens = f.file->tokens;
    while (f.pos < tokens.size()) {
      const Token& t = tokens[f.pos++];
      if (t.has(kDebugLine) && !debugMode_) continue;
      if (t.kind == TokenKind::kDirective) {
        directive(f, t);
        continue;
      }
      if (!active()) continue;
      const Kw kw = keyword(t);
      if (!programText(f, t, kw)) continue;
      if (t.has(kUnterminated) && literalsWarned_.insert(&t).second) {
        warn("unterminated-literal", t, "literal has no closing quote on its line");
      }
      out.tok = t;
      out.replaced = false;
      out.kw = kw;
      return true;
    }
    return false;
  }

  // Follows the division headers and drops comment-entries; false drops `t`.
  bool programText(const Frame& f, const Token& t, Kw kw) {
    if (pendingEntry_) {
      pendingEntry_ = false;
      skippingEntry_ = true;
      if (isPeriod(t)) {
        prev_ = Prev::kOther;
        return true;
      }
    }
    if (skippingEntry_) {
      if (!t.has(kAreaA) && !endsCommentEntry(f, kw)) return false;
      skippingEntry_ = false;
    }
    Prev prev = Prev::kOther;
    switch (kw) {
      case Kw::kDivision:
        if (prev_ == Prev::kIdentification) {
          inIdentification_ = true;
          beforeProcedure_ = true;
        } else {
          inIdentification_ = false;
          if (prev_ == Prev::kProcedure) beforeProcedure_ = false;
        }
        break;
      case Kw::kMode:
        if (prev_ == Prev::kDebugging && beforeProcedure_) debugMode_ = true;
        break;
      case Kw::kCommentParagraph:
        pendingEntry_ = inIdentification_;
        break;
      case Kw::kIdentification:
        prev = Prev::kIdentification;
        break;
      case Kw::kProcedure:
        prev = Prev::kProcedure;
        break;
      case Kw::kDebugging:
        prev = Prev::kDebugging;
        break;
      default:
        break;
    }
    prev_ = prev;
    return true;
  }

  // Whether the word just read (of kind `kw`), inside a comment-entry, begins what follows
  // it: the next paragraph of the identification division, or the next division.
  static bool endsCommentEntry(const Frame& f, Kw kw) {
    const std::vector<Token>& tokens = f.file->tokens;
    const Token* after = f.pos < tokens.size() ? &tokens[f.pos] : nullptr;
    switch (kw) {
      case Kw::kCommentParagraph:
      case Kw::kProgramId:
        return after != nullptr && isPeriod(*after);
      case Kw::kIdentification:
      case Kw::kEnvironment:
      case Kw::kData:
      case Kw::kProcedure:
        return after != nullptr && isWord(*after, "DIVISION");
      default:
        return false;
    }
  }

  void directive(Frame& f, const Token& t) {
    std::vector<DirToken> d = splitDirective(t.text);
    if (d.empty() || d[0].kind != DirToken::Kind::kName) return;
    const bool dollar = !t.text.empty() && t.text[0] == '$';
    std::string_view verb = d[0].text;
    if (equalsIgnoringCase(verb, "IF")) {
      Conditional c;
      c.parentActive = active();
      c.where = locationOf(t);
      c.active = c.parentActive && condition(d, 1, t);
      c.taken = c.active;
      conds_.push_back(std::move(c));
    } else if (equalsIgnoringCase(verb, "ELIF") || equalsIgnoringCase(verb, "ELSE-IF")) {
      if (!openHere(f, t)) return;
      Conditional& c = conds_.back();
      c.active = c.parentActive && !c.taken && condition(d, 1, t);
      c.taken = c.taken || c.active;
    } else if (equalsIgnoringCase(verb, "ELSE")) {
      if (!openHere(f, t)) return;
      Conditional& c = conds_.back();
      c.active = c.parentActive && !c.taken;
      c.taken = true;
    } else if (equalsIgnoringCase(verb, "END-IF") || (dollar && equalsIgnoringCase(verb, "END"))) {
      if (!openHere(f, t)) return;
      conds_.pop_back();
    } else if (!dollar && equalsIgnoringCase(verb, "DEFINE")) {
      if (active()) define(d);
    }
  }

  // Whether a conditional opened in this file is there for an >>ELSE or >>END-IF to close.
  bool openHere(const Frame& f, const Token& t) {
    if (conds_.size() > f.condBase) return true;
    diagnostics_.push_back(Diagnostic{Diagnostic::Severity::kWarning, "unbalanced-if",
                                      locationOf(t),
                                      shortened(t.text) + " has no open >>IF to go with"});
    return false;
  }

  // >>DEFINE [CONSTANT] name [AS] literal|number|PARAMETER|OFF [OVERRIDE]
  void define(const std::vector<DirToken>& d) {
    std::size_t i = 1;
    if (i < d.size() && equalsIgnoringCase(d[i].text, "CONSTANT")) ++i;
    if (i >= d.size() || d[i].kind != DirToken::Kind::kName) return;
    std::string name = toUpper(d[i++].text);
    if (i < d.size() && d[i].kind == DirToken::Kind::kName && equalsIgnoringCase(d[i].text, "AS"))
      ++i;
    Value v;
    if (i < d.size()) {
      const DirToken& x = d[i];
      if (x.kind == DirToken::Kind::kString) {
        v.kind = Value::Kind::kAlphanumeric;
        v.text = std::string(x.text);
      } else if (x.kind == DirToken::Kind::kNumber) {
        v.kind = Value::Kind::kNumber;
        parseNumber(x.text, v.number);
      } else if (equalsIgnoringCase(x.text, "OFF")) {
        defines_.erase(name);
        return;
      } else if (equalsIgnoringCase(x.text, "PARAMETER")) {
        // The value given from outside, if any; else the name stays undefined.
        defines_.erase(name);
        for (const auto& [given, value] : options_.defines) {
          if (equalsIgnoringCase(given, name)) defines_[name] = valueFromOption(value);
        }
        return;
      }
    }
    defines_[name] = std::move(v);
  }

  // The condition of an >>IF or >>ELIF, from d[i]; an unreadable one is false.
  bool condition(const std::vector<DirToken>& d, std::size_t i, const Token& t) {
    bool ok = true;
    bool result = orExpr(d, i, ok);
    if (!ok || i != d.size()) {
      diagnostics_.push_back(Diagnostic{Diagnostic::Severity::kWarning, "bad-directive",
                                        locationOf(t),
                                        "cannot read the condition of " + shortened(t.text)});
      return false;
    }
    return result;
  }

  static bool isName(const std::vector<DirToken>& d, std::size_t i, std::string_view upper) {
    return i < d.size() && d[i].kind == DirToken::Kind::kName && equalsUpper(d[i].text, upper);
  }

  static bool isOperator(const std::vector<DirToken>& d, std::size_t i, std::string_view op) {
    return i < d.size() && d[i].kind == DirToken::Kind::kOperator && d[i].text == op;
  }

  // `depth` counts the parentheses and NOTs open around a term: the parse recurses once for
  // each, so past kDeepestCondition the condition is taken for unreadable, not followed.
  static constexpr std::size_t kDeepestCondition = 64;

  bool orExpr(const std::vector<DirToken>& d, std::size_t& i, bool& ok, std::size_t depth = 0) {
    bool r = andExpr(d, i, ok, depth);
    while (ok && isName(d, i, "OR")) r = andExpr(d, ++i, ok, depth) || r;
    return r;
  }

  bool andExpr(const std::vector<DirToken>& d, std::size_t& i, bool& ok, std::size_t depth) {
    bool r = unary(d, i, ok, depth);
    while (ok && isName(d, i, "AND")) r = unary(d, ++i, ok, depth) && r;
    return r;
  }

  bool unary(const std::vector<DirToken>& d, std::size_t& i, bool& ok, std::size_t depth) {
    const bool nested = isName(d, i, "NOT") || isOperator(d, i, "(");
    if (nested && depth >= kDeepestCondition) {
      ok = false;
      return false;
    }
    if (isName(d, i, "NOT")) return !unary(d, ++i, ok, depth + 1);
    if (isOperator(d, i, "(")) {
      bool r = orExpr(d, ++i, ok, depth + 1);
      if (!isOperator(d, i, ")")) ok = false;
      ++i;
      return r;
    }
    return relation(d, i, ok);
  }

  // name [IS] [NOT] DEFINED, or operand [IS] [NOT] relation operand.
  bool relation(const std::vector<DirToken>& d, std::size_t& i, bool& ok) {
    if (i >= d.size() || d[i].kind == DirToken::Kind::kOperator) {
      ok = false;
      return false;
    }
    const DirToken& left = d[i++];
    if (isName(d, i, "IS")) ++i;
    bool negate = false;
    if (isName(d, i, "NOT")) {
      negate = true;
      ++i;
    }
    if (isName(d, i, "DEFINED")) {
      ++i;
      if (left.kind != DirToken::Kind::kName) {
        ok = false;
        return false;
      }
      return (defines_.find(toUpper(left.text)) != defines_.end()) != negate;
    }
    int want = 0;  // bits: 1 less, 2 equal, 4 greater
    if (isOperator(d, i, "=")) {
      want = 2;
    } else if (isOperator(d, i, "<>")) {
      want = 5;
    } else if (isOperator(d, i, "<")) {
      want = 1;
    } else if (isOperator(d, i, ">")) {
      want = 4;
    } else if (isOperator(d, i, "<=")) {
      want = 3;
    } else if (isOperator(d, i, ">=")) {
      want = 6;
    } else if (isName(d, i, "EQUAL")) {
      want = 2;
      if (isName(d, i + 1, "TO")) ++i;
    } else if (isName(d, i, "GREATER") || isName(d, i, "LESS")) {
      want = isName(d, i, "LESS") ? 1 : 4;
      if (isName(d, i + 1, "THAN")) ++i;
      if (isName(d, i + 1, "OR") && isName(d, i + 2, "EQUAL")) {
        want |= 2;
        i += 2;
        if (isName(d, i + 1, "TO")) ++i;
      }
    } else {
      ok = false;
      return false;
    }
    ++i;
    if (i >= d.size() || d[i].kind == DirToken::Kind::kOperator) {
      ok = false;
      return false;
    }
    const DirToken& right = d[i++];
    return compare(left, right, want) != negate;
  }

  std::optional<Value> operand(const DirToken& t) const {
    Value v;
    switch (t.kind) {
      case DirToken::Kind::kString:
        v.kind = Value::Kind::kAlphanumeric;
        v.text = std::string(t.text);
        return v;
      case DirToken::Kind::kNumber:
        v.kind = Value::Kind::kNumber;
        parseNumber(t.text, v.number);
        return v;
      default: {
        auto it = defines_.find(toUpper(t.text));
        if (it == defines_.end()) return std::nullopt;
        return it->second;
      }
    }
  }

  // A comparison with an undefined name, a valueless one, or values of different kinds is
  // false, as the usual compilers have it.
  bool compare(const DirToken& left, const DirToken& right, int want) const {
    std::optional<Value> a = operand(left);
    std::optional<Value> b = operand(right);
    if (!a || !b || a->kind != b->kind || a->kind == Value::Kind::kFlag) return false;
    int order = 0;
    if (a->kind == Value::Kind::kNumber) {
      order = a->number < b->number ? -1 : (a->number > b->number ? 1 : 0);
    } else {
      // Alphanumeric values compare as if the shorter had trailing spaces.
      const std::string& x = a->text;
      const std::string& y = b->text;
      std::size_t n = std::max(x.size(), y.size());
      for (std::size_t k = 0; k < n && order == 0; ++k) {
        unsigned char cx = k < x.size() ? static_cast<unsigned char>(x[k]) : ' ';
        unsigned char cy = k < y.size() ? static_cast<unsigned char>(y[k]) : ' ';
        if (cx != cy) order = cx < cy ? -1 : 1;
      }
    }
    int bit = order < 0 ? 1 : (order == 0 ? 2 : 4);
    return (want & bit) != 0;
  }

  // ---- stage 2: COPY and EXEC SQL INCLUDE ----

  Frame& top() { return *frames_[depth_ - 1]; }

  Frame& pushFrame() {
    if (depth_ == frames_.size()) frames_.push_back(std::make_unique<Frame>());
    Frame& f = *frames_[depth_++];
    f.pos = 0;
    f.rules.reset();
    f.condBase = conds_.size();
    f.inExec = false;
    f.skipPeriod = false;
    f.origin = 0;
    f.look.clear();
    return f;
  }

  void popFrame() {
    Frame& f = top();
    while (conds_.size() > f.condBase) {
      diagnostics_.push_back(Diagnostic{Diagnostic::Severity::kWarning, "unbalanced-if",
                                        conds_.back().where,
                                        "conditional directive has no >>END-IF"});
      conds_.pop_back();
    }
    f.file = nullptr;
    f.rules.reset();
    --depth_;
  }

  const Item* framePeek(Frame& f, std::size_t i) {
    while (f.look.size() <= i) {
      Item item;
      if (!rawNext(f, item)) return nullptr;
      f.look.push_back(item);
    }
    return &f.look[i];
  }

  bool frameTake(Frame& f, Item& out) {
    if (!f.look.empty()) {
      out = f.look.front();
      f.look.pop_front();
      return true;
    }
    return rawNext(f, out);
  }

  void frameDrop(Frame& f, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      Item ignored;
      if (!frameTake(f, ignored)) return;
    }
  }

  // The tokens of the text with copybooks in place of COPY statements and their REPLACING
  // applied.
  bool libraryNext(Item& out) {
    for (;;) {
      if (!out2_.empty()) {
        out = out2_.front();
        out2_.pop_front();
        return true;
      }
      if (depth_ == 0) return false;
      Frame& f = top();
      Item head;
      if (!frameTake(f, head)) {
        popFrame();
        continue;
      }
      if (f.skipPeriod) {
        f.skipPeriod = false;
        if (isPeriod(head.tok)) continue;
      }
      takePendingGlue(head, pendingGlue2_);
      if (head.kw != Kw::kNone) {
        if (f.inExec) {
          if (head.kw == Kw::kEndExec) f.inExec = false;
        } else if (head.kw == Kw::kCopy) {
          const Item* name = framePeek(f, 0);
          if (name != nullptr &&
              (name->tok.kind == TokenKind::kWord || name->tok.kind == TokenKind::kLiteral)) {
            copyStatement(f, head.tok);
            continue;
          }
        } else if (head.kw == Kw::kExec) {
          if (sqlInclude(f)) continue;
          f.inExec = true;
        }
      }
      if (f.rules) {
        const std::size_t before = out2_.size();
        bool hit = applyRules(
            *f.rules, head, [this, &f](std::size_t i) { return framePeek(f, i); },
            [this, &f](std::size_t n) { frameDrop(f, n); }, out2_, pendingGlue2_);
        if (hit) {
          for (std::size_t k = before; k < out2_.size(); ++k) out2_[k].tok.origin = f.origin;
          checkReplaced(head.tok);
          continue;
        }
      }
      out = head;
      out.tok.origin = f.origin;
      return true;
    }
  }

  // `COPY name [OF|IN library] [SUPPRESS] [REPLACING ...] .`, its COPY word taken and its
  // name known to follow.
  void copyStatement(Frame& f, const Token& copyWord) {
    Item name;
    frameTake(f, name);
    std::string_view library;
    std::vector<Rule> rules;
    bool ended = false;
    auto peek = [this, &f](std::size_t i) { return framePeek(f, i); };
    auto take = [this, &f](Item& out) { return frameTake(f, out); };
    for (;;) {
      const Item* p = peek(0);
      if (p == nullptr) break;
      if (isPeriod(p->tok)) {
        frameDrop(f, 1);
        ended = true;
        break;
      }
      if (isWord(p->tok, "OF") || isWord(p->tok, "IN")) {
        const Item* lib = peek(1);
        if (lib == nullptr ||
            (lib->tok.kind != TokenKind::kWord && lib->tok.kind != TokenKind::kLiteral)) {
          break;
        }
        library = lib->tok.text;
        frameDrop(f, 2);
        continue;
      }
      if (isWord(p->tok, "SUPPRESS")) {
        frameDrop(f, 1);
        continue;
      }
      if (isWord(p->tok, "REPLACING")) {
        frameDrop(f, 1);
        ended = parseRules(peek, take, rules);
      }
      break;
    }
    if (!ended) {
      diagnostics_.push_back(Diagnostic{Diagnostic::Severity::kWarning, "unterminated-copy",
                                        locationOf(copyWord),
                                        "COPY statement has no ending period"});
    }
    include(f, name.tok, library, std::move(rules), false);
  }

  // EXEC SQL INCLUDE member END-EXEC, the EXEC word taken: true when it was one.
  bool sqlInclude(Frame& f) {
    const Item* sql = framePeek(f, 0);
    if (sql == nullptr || !isWord(sql->tok, "SQL")) return false;
    const Item* inc = framePeek(f, 1);
    if (inc == nullptr || !isWord(inc->tok, "INCLUDE")) return false;
    const Item* name = framePeek(f, 2);
    if (name == nullptr ||
        (name->tok.kind != TokenKind::kWord && name->tok.kind != TokenKind::kLiteral)) {
      return false;
    }
    const Item* end = framePeek(f, 3);
    if (end == nullptr || !isWord(end->tok, "END-EXEC")) return false;
    Token member = f.look[2].tok;
    frameDrop(f, 4);
    f.skipPeriod = true;
    include(f, member, std::string_view(), {}, true);
    return true;
  }

  using Site = std::tuple<const std::string*, std::uint32_t, std::uint32_t>;

  // Brings in the member named by `name`, copied from frame `f`. A COPY statement inside a
  // copybook that is copied many times is recorded and warned about once.
  void include(Frame& f, const Token& name, std::string_view library, std::vector<Rule> rules,
               bool sql) {
    if (spent_) return;  // told once, when the budget ran out
    const std::string& including = name.file ? *name.file : f.file->path;
    const Found& found = find(name.text, library, including, f.file->endFormat);
    const std::optional<std::string>& path = found.path;
    const LexedFile* lexed = found.lexed.get();
    const bool firstTime = sites_.insert(Site{name.file, name.line, name.column}).second;
    if (!lexed) {
      if (firstTime) {
        copies_.push_back(CopyUse{locationOf(name), std::string(name.text), std::nullopt});
      }
      // A precompiler provides these; a source that includes them expects no copybook.
      if (sql && (equalsUpper(name.text, "SQLCA") || equalsUpper(name.text, "SQLDA"))) return;
      if (firstTime) {
        if (!path && !found.warning.empty()) {
          warn("copybook-refused", name,
               "copybook " + std::string(name.text) + " " + found.warning);
          return;
        }
        // The CICS translator brings its own DFH* copybooks (DFHAID, DFHBMSCA, ...): their
        // absence is expected, so it is only noted.
        const bool cics = name.text.size() > 3 && equalsUpper(name.text.substr(0, 3), "DFH");
        diagnostics_.push_back(
            Diagnostic{cics ? Diagnostic::Severity::kInformation : Diagnostic::Severity::kWarning,
                       "missing-copybook", locationOf(name),
                       "copybook " + std::string(name.text) + " not found"});
      }
      return;
    }
    if (firstTime) {
      copies_.push_back(CopyUse{locationOf(name), std::string(name.text), path});
      if (!found.warning.empty()) {
        warn("copybook-program", name, "copybook " + std::string(name.text) + " " + found.warning);
      }
    }
    for (std::size_t k = 0; k < depth_; ++k) {
      if (frames_[k]->path == found.id) {
        if (firstTime) warn("copy-cycle", name, cycleMessage(k, name));
        return;
      }
    }
    if (depth_ > options_.maxCopyDepth) {
      if (firstTime) {
        warn("copy-depth", name,
             "copybook " + std::string(name.text) + " is nested deeper than " +
                 std::to_string(options_.maxCopyDepth) + " levels: it is not expanded");
      }
      return;
    }
    // Every 64 tokens count as a line at least: a copybook of a few lines thousands of tokens
    // long is no cheaper to copy than one of as many short lines.
    linesUsed_ += std::max<std::size_t>(lexed->lines, lexed->tokens.size() / 64);
    if (linesUsed_ > options_.lineBudget) {
      spend("line-budget", name,
            "copybooks bring in more than " + std::to_string(options_.lineBudget) +
                " lines for this program at COPY " + std::string(name.text));
      return;
    }
    if (lexedSeen_.insert(lexed).second) appendLexerDiagnostics(*lexed, diagnostics_);
    std::uint16_t origin = f.origin;
    if (depth_ == 1) {
      // Copied by the source's own text: past what an origin can count, the COPY is unknown.
      origin = 0;
      if (outerCopies_.size() < std::numeric_limits<std::uint16_t>::max()) {
        outerCopies_.push_back(locationOf(name));
        origin = static_cast<std::uint16_t>(outerCopies_.size());
      }
    }
    std::shared_ptr<const RuleSet> inherited = f.rules;
    Frame& child = pushFrame();
    child.file = lexed;
    child.member.assign(name.text.data(), name.text.size());
    child.path = found.id;
    child.origin = origin;
    if (rules.empty()) {
      child.rules = std::move(inherited);
    } else {
      anyRules_ = true;
      auto set = std::make_shared<RuleSet>();
      set->rules = std::move(rules);
      set->parent = std::move(inherited);
      child.rules = std::move(set);
    }
  }

  struct Found {
    std::optional<std::string> path;
    std::shared_ptr<const LexedFile> lexed;  // null when not found or not read
    const std::string* id = nullptr;         // lexed's path in paths_, when read
    std::string warning;                     // the copybook source's, see CopybookSource::find
  };

  // The member a COPY names, looked up once per program text and files being expanded: a
  // copybook copied a million times costs a million lookups of this table, not of the
  // copybook source's folders.
  const Found& find(std::string_view member, std::string_view library, const std::string& including,
                    SourceFormat format) {
    // The answer depends on the files being expanded, which the source passes over: the key
    // holds the frames' paths as pointers (see paths_), then the including file's name.
    const bool ownTop = depth_ > 0 && *frames_[depth_ - 1]->path == including;
    key_.assign(member).append(1, '\0').append(library).append(1, '\0');
    for (std::size_t k = 0; k < depth_; ++k) {
      const std::string* id = frames_[k]->path;
      key_.append(reinterpret_cast<const char*>(&id), sizeof id);
    }
    if (!ownTop) key_.append(including);
    key_.push_back(format == SourceFormat::kFixed ? 'x' : 'r');
    auto it = found_.find(key_);
    if (it != found_.end()) return it->second;
    std::vector<std::string> expanding;
    expanding.reserve(depth_ + 1);
    for (std::size_t k = 0; k < depth_; ++k) expanding.push_back(*frames_[k]->path);
    if (!ownTop) expanding.push_back(including);
    Found found;
    CopybookSource::Lookup lookup = cache_.source().find(member, library, expanding);
    found.path = std::move(lookup.path);
    found.warning = std::move(lookup.warning);
    if (found.path) found.lexed = cache_.get(*found.path, format);
    if (found.lexed) found.id = &*paths_.insert(found.lexed->path).first;
    return found_.emplace(key_, std::move(found)).first->second;
  }

  // A COPY of the file that frame `k` reads: "copies itself", or the way round the cycle.
  std::string cycleMessage(std::size_t k, const Token& name) const {
    std::string message = "copybook " + std::string(name.text);
    if (k + 1 == depth_) return message + " copies itself: it is not expanded again";
    for (std::size_t i = k + 1; i < depth_; ++i) {
      message += (i == k + 1 ? " copies " : ", which copies ") + frames_[i]->member;
    }
    return message + ", which copies " + std::string(name.text) +
           " again: it is not expanded again";
  }

  void checkReplaced(const Token& at) {
    if (spent_ || replacedUsed_ <= options_.replacementBudget) return;
    spend("replacement-budget", at,
          "REPLACING and REPLACE put in more than " + std::to_string(options_.replacementBudget) +
              " tokens for this program");
  }

  // Past a budget the program goes on as its own text alone, so that what follows it is read
  // as usual: the copybooks open here are left, and up to the next program no COPY is
  // expanded and no text replaced.
  void spend(const char* code, const Token& at, std::string message) {
    std::string open;
    for (std::size_t k = 1; k < depth_; ++k) open += (k == 1 ? "" : ", ") + frames_[k]->member;
    if (!open.empty()) message += ": the rest of " + open + " is left out";
    message += open.empty() ? ": " : ", and ";
    message += "up to the end of the program no COPY is expanded and no text replaced";
    warn(code, at, std::move(message));
    spent_ = true;
    if (depth_ > 1)
      conds_.erase(conds_.begin() + static_cast<std::ptrdiff_t>(frames_[1]->condBase),
                   conds_.end());
    // Their conditions are gone already, so leaving each frame warns of no open >>IF.
    while (depth_ > 1) {
      top().look.clear();
      popFrame();
    }
    out2_.clear();
    out3_.clear();
    pendingGlue2_.reset();
    pendingGlue3_.reset();
  }

  void warn(const char* code, const Token& at, std::string message) {
    diagnostics_.push_back(
        Diagnostic{Diagnostic::Severity::kWarning, code, locationOf(at), std::move(message)});
  }

  // ---- REPLACING and REPLACE operands ----

  // Operand pairs up to the statement's period, which is taken: true when it was found. A
  // pair that does not read is skipped up to the period.
  template <class Peek, class Take>
  bool parseRules(Peek& peek, Take& take, std::vector<Rule>& rules) {
    for (;;) {
      const Item* p = peek(0);
      if (p == nullptr) return false;
      if (isPeriod(p->tok)) {
        Item ignored;
        take(ignored);
        return true;
      }
      Rule rule;
      if (isWord(p->tok, "LEADING") || isWord(p->tok, "TRAILING")) {
        rule.mode = isWord(p->tok, "LEADING") ? Rule::Mode::kLeading : Rule::Mode::kTrailing;
        Item ignored;
        take(ignored);
      }
      bool ok = parseOperand(peek, take, rule.pattern);
      if (ok) {
        p = peek(0);
        ok = p != nullptr && isWord(p->tok, "BY");
        if (ok) {
          Item ignored;
          take(ignored);
          ok = parseOperand(peek, take, rule.replacement);
        }
      }
      if (!ok) {
        for (Item skipped; take(skipped);) {
          if (isPeriod(skipped.tok)) return true;
        }
        return false;
      }
      if (valid(rule)) rules.push_back(std::move(rule));
    }
  }

  static bool valid(const Rule& rule) {
    if (rule.pattern.empty()) return false;
    if (rule.mode == Rule::Mode::kFull) return true;
    auto oneWord = [](const std::vector<Token>& v) {
      return v.size() == 1 && v[0].kind == TokenKind::kWord;
    };
    return oneWord(rule.pattern) && (rule.replacement.empty() || oneWord(rule.replacement));
  }

  // ==pseudo-text==, a literal, or a word with its OF/IN qualifiers and subscripts.
  template <class Peek, class Take>
  bool parseOperand(Peek& peek, Take& take, std::vector<Token>& out) {
    const Item* p = peek(0);
    if (p == nullptr) return false;
    Item item;
    if (isPunct(p->tok, "==")) {
      take(item);
      for (;;) {
        if (!take(item)) return false;
        if (isPunct(item.tok, "==")) return true;
        if (out.size() >= kMaxPseudoText) return false;
        out.push_back(item.tok);
      }
    }
    if (p->tok.kind == TokenKind::kLiteral) {
      take(item);
      out.push_back(item.tok);
      return true;
    }
    if (p->tok.kind != TokenKind::kWord || isWord(p->tok, "BY")) return false;
    take(item);
    out.push_back(item.tok);
    for (;;) {
      p = peek(0);
      if (p == nullptr) return true;
      if (isWord(p->tok, "OF") || isWord(p->tok, "IN")) {
        const Item* q = peek(1);
        if (q == nullptr || q->tok.kind != TokenKind::kWord) return true;
        take(item);
        out.push_back(item.tok);
        take(item);
        out.push_back(item.tok);
        continue;
      }
      if (isPunct(p->tok, "(")) {
        // Subscripts and reference modification, up to the matching parenthesis.
        int open = 0;
        do {
          if (!take(item) || out.size() >= kMaxPseudoText) return false;
          out.push_back(item.tok);
          if (isPunct(item.tok, "(")) ++open;
          if (isPunct(item.tok, ")")) --open;
        } while (open > 0 && (p = peek(0)) != nullptr && !isPeriod(p->tok));
        continue;
      }
      return true;
    }
  }

  // Applies the first rule of `set` (then of its parents) that matches at `head`, putting its
  // replacement in `out`: true when one did. The text a rule puts in is not looked at again.
  template <class Peek, class Drop>
  bool applyRules(const RuleSet& set, const Item& head, Peek&& peek, Drop&& drop,
                  std::deque<Item>& out, std::optional<bool>& pendingGlue) {
    for (const RuleSet* s = &set; s != nullptr; s = s->parent.get()) {
      for (const Rule& rule : s->rules) {
        if (rule.mode != Rule::Mode::kFull) {
          if (partial(rule, head, out, pendingGlue)) return true;
          continue;
        }
        if (!sameToken(rule.pattern[0], head.tok)) continue;
        std::size_t k = 1;
        for (; k < rule.pattern.size(); ++k) {
          const Item* t = peek(k - 1);
          if (t == nullptr || !sameToken(rule.pattern[k], t->tok)) break;
        }
        if (k < rule.pattern.size()) continue;
        drop(rule.pattern.size() - 1);
        if (rule.replacement.empty()) {
          // What follows touches what came before if the replaced text did.
          pendingGlue = head.tok.has(kGlued);
          return true;
        }
        replacedUsed_ += rule.replacement.size();
        for (std::size_t r = 0; r < rule.replacement.size(); ++r) {
          Item item;
          item.tok = rule.replacement[r];
          item.replaced = true;
          placeAt(item.tok, head.tok, r == 0);
          item.kw = keyword(item.tok);
          out.push_back(item);
        }
        return true;
      }
    }
    return false;
  }

  // LEADING or TRAILING: the beginning or end of a word replaced.
  bool partial(const Rule& rule, const Item& head, std::deque<Item>& out,
               std::optional<bool>& pendingGlue) {
    if (head.tok.kind != TokenKind::kWord) return false;
    std::string_view word = head.tok.text;
    std::string_view part = rule.pattern[0].text;
    if (word.size() < part.size()) return false;
    const bool leading = rule.mode == Rule::Mode::kLeading;
    std::string_view piece =
        leading ? word.substr(0, part.size()) : word.substr(word.size() - part.size());
    if (!equalsIgnoringCase(piece, part)) return false;
    std::string_view by = rule.replacement.empty() ? std::string_view() : rule.replacement[0].text;
    std::string_view rest =
        leading ? word.substr(part.size()) : word.substr(0, word.size() - part.size());
    scratch_.clear();
    if (leading) {
      scratch_.append(by).append(rest);
    } else {
      scratch_.append(rest).append(by);
    }
    if (scratch_.empty()) {
      pendingGlue = head.tok.has(kGlued);
      return true;
    }
    ++replacedUsed_;
    Item item = head;
    item.tok.text = intern(scratch_);
    item.replaced = true;
    item.kw = keyword(item.tok);
    out.push_back(item);
    return true;
  }

  // A replacement token takes the place of the text it replaces; the first takes its spacing.
  static void placeAt(Token& t, const Token& at, bool first) {
    constexpr std::uint8_t kOwn = kHexLiteral | kNationalLiteral | kUnterminated;
    std::uint8_t flags = static_cast<std::uint8_t>(t.flags & kOwn);
    flags |= static_cast<std::uint8_t>(at.flags & kDebugLine);
    if (first) {
      flags |= static_cast<std::uint8_t>(at.flags & (kGlued | kAreaA));
    } else {
      flags |= static_cast<std::uint8_t>(t.flags & kGlued);
    }
    t.flags = flags;
    t.file = at.file;
    t.line = at.line;
    t.column = at.column;
    t.length = at.length;
  }

  static void takePendingGlue(Item& head, std::optional<bool>& pendingGlue) {
    if (!pendingGlue) return;
    if (!*pendingGlue) head.tok.flags = static_cast<std::uint8_t>(head.tok.flags & ~kGlued);
    head.replaced = true;
    pendingGlue.reset();
  }

  std::string_view intern(std::string_view text) {
    auto it = strings_.find(text);
    if (it == strings_.end()) it = strings_.emplace(text).first;
    return *it;
  }

  // Word pieces that a replacement left touching become one word: `WS` `-NAME` is `WS-NAME`.
  template <class Pull>
  bool joined(std::optional<Item>& held, Item& out, Pull&& pull) {
    if (held) {
      out = *held;
      held.reset();
    } else if (!pull(out)) {
      return false;
    }
    if (!anyRules_) return true;
    // Built here and interned once: a word of many pieces keeps none of its beginnings. A
    // pull may join words of its own, so the buffer is not shared.
    std::string word;
    bool joining = false;
    bool cut = false;
    while (out.tok.kind == TokenKind::kWord) {
      Item after;
      if (!pull(after)) break;
      if (after.tok.kind != TokenKind::kWord || !after.tok.has(kGlued) ||
          !(out.replaced || after.replaced)) {
        held = after;
        break;
      }
      if (!joining) word.assign(out.tok.text);
      joining = true;
      if (word.size() + after.tok.text.size() <= kLongestJoinedWord) {
        word.append(after.tok.text);
      } else if (!cut) {
        cut = true;
        warn("long-word", out.tok,
             "a word that replacement joins is longer than " + std::to_string(kLongestJoinedWord) +
                 " characters: the rest of it is left out");
      }
      if (after.tok.file == out.tok.file && after.tok.line == out.tok.line &&
          after.tok.column >= out.tok.column) {
        out.tok.length = after.tok.column + after.tok.length - out.tok.column;
      }
      out.replaced = true;
    }
    if (joining) {
      out.tok.text = intern(word);
      out.kw = keyword(out.tok);
    }
    return true;
  }

  // ---- stage 3: REPLACE ----

  const Item* replacePeek(std::size_t i) {
    while (look3_.size() <= i) {
      Item item;
      if (!joined(held2_, item, [this](Item& o) { return libraryNext(o); })) return nullptr;
      look3_.push_back(item);
    }
    return &look3_[i];
  }

  bool replaceTake(Item& out) {
    if (!look3_.empty()) {
      out = look3_.front();
      look3_.pop_front();
      return true;
    }
    return joined(held2_, out, [this](Item& o) { return libraryNext(o); });
  }

  bool replaceNext(Item& out) {
    for (;;) {
      if (!out3_.empty()) {
        out = out3_.front();
        out3_.pop_front();
        return true;
      }
      Item head;
      if (!replaceTake(head)) return false;
      takePendingGlue(head, pendingGlue3_);
      if (head.kw != Kw::kNone) {
        if (inExec3_) {
          if (head.kw == Kw::kEndExec) inExec3_ = false;
        } else if (head.kw == Kw::kReplace) {
          if (replaceStatement()) continue;
        } else if (head.kw == Kw::kExec) {
          inExec3_ = true;
        }
      }
      if (replace_ && !spent_) {
        bool hit = applyRules(
            *replace_, head, [this](std::size_t i) { return replacePeek(i); },
            [this](std::size_t n) {
              for (std::size_t k = 0; k < n; ++k) {
                Item ignored;
                if (!replaceTake(ignored)) return;
              }
            },
            out3_, pendingGlue3_);
        if (hit) {
          checkReplaced(head.tok);
          continue;
        }
      }
      out = head;
      return true;
    }
  }

  // `REPLACE [ALSO] operand BY operand ... .` or `REPLACE [LAST] OFF .`, its REPLACE word
  // taken; false when what follows makes no REPLACE statement.
  bool replaceStatement() {
    const Item* p = replacePeek(0);
    if (p == nullptr) return false;
    auto peek = [this](std::size_t i) { return replacePeek(i); };
    auto take = [this](Item& out) { return replaceTake(out); };
    Item ignored;
    if (isWord(p->tok, "OFF") || isWord(p->tok, "LAST")) {
      const bool last = isWord(p->tok, "LAST");
      take(ignored);
      if (last) {
        p = peek(0);
        if (p != nullptr && isWord(p->tok, "OFF")) take(ignored);
        if (replace_) replace_ = replace_->parent;
      } else {
        replace_.reset();
      }
      p = peek(0);
      if (p != nullptr && isPeriod(p->tok)) take(ignored);
      return true;
    }
    const bool also = isWord(p->tok, "ALSO");
    if (!also && !isPunct(p->tok, "==") && !isWord(p->tok, "LEADING") &&
        !isWord(p->tok, "TRAILING")) {
      return false;
    }
    if (also) take(ignored);
    std::vector<Rule> rules;
    parseRules(peek, take, rules);
    if (!rules.empty()) {
      anyRules_ = true;
      auto set = std::make_shared<RuleSet>();
      set->rules = std::move(rules);
      if (also) set->parent = replace_;
      replace_ = std::move(set);
    }
    return true;
  }

  std::shared_ptr<const LexedFile> main_;
  CopybookCache& cache_;
  const ExpandOptions& options_;
  Diagnostics& diagnostics_;
  std::vector<CopyUse>& copies_;
  std::vector<Location>& outerCopies_;
  FastRange& fast_;  // the Expander's, which next() reads

  // Stage 1.
  std::map<std::string, Value, std::less<>> defines_;
  std::vector<Conditional> conds_;
  bool debugMode_ = false;
  bool beforeProcedure_ = true;
  bool inIdentification_ = false;
  bool pendingEntry_ = false;   // a comment-entry paragraph's name was just read
  bool skippingEntry_ = false;  // inside a comment-entry
  Prev prev_ = Prev::kOther;

  // Stage 2.
  std::vector<std::unique_ptr<Frame>> frames_;  // [0, depth_) in use; the rest kept for reuse
  std::size_t depth_ = 0;
  std::deque<Item> out2_;
  std::optional<bool> pendingGlue2_;
  std::optional<Item> held2_;
  std::set<Site> sites_;
  std::set<const LexedFile*> lexedSeen_;
  std::set<const Token*> literalsWarned_;         // unterminated literals of the text kept
  std::unordered_map<std::string, Found> found_;  // see find()
  std::set<std::string, std::less<>> paths_;      // so that frames compare paths as pointers
  std::string key_;
  std::size_t linesUsed_ = 0;
  std::size_t replacedUsed_ = 0;  // tokens REPLACING and REPLACE put in, both stages
  bool spent_ = false;            // a budget ran out: copying and replacing are off
  bool lastOwn_ = false;  // slowNext gave the source's own text, neither copied nor replaced

  // Stage 3.
  std::deque<Item> look3_;
  std::deque<Item> out3_;
  std::optional<bool> pendingGlue3_;
  std::shared_ptr<const RuleSet> replace_;
  bool inExec3_ = false;
  std::optional<Item> held4_;

  // The frame whose tokens the fast range runs over, and where the range began.
  Frame* fastFrame_ = nullptr;
  const Token* fastStart_ = nullptr;

  bool anyRules_ = false;                       // no replacement yet: nothing to join
  std::set<std::string, std::less<>> strings_;  // texts made here; token texts point into them
  std::string scratch_;
};

Expander::Expander(std::shared_ptr<const LexedFile> main, CopybookCache& cache,
                   const ExpandOptions& options, Diagnostics& diagnostics)
    : impl_(std::make_unique<Impl>(std::move(main), cache, options, diagnostics, copies_,
                                   outerCopies_, fast_)) {}

Expander::~Expander() = default;

bool Expander::slowNext(Token& token) { return impl_->slowNext(token); }

void Expander::startProgram() { impl_->startProgram(); }

void appendLexerDiagnostics(const LexedFile& file, Diagnostics& diagnostics) {
  for (const Diagnostic& diagnostic : file.diagnostics) {
    if (diagnostic.code != "unterminated-literal") diagnostics.push_back(diagnostic);
  }
}

}  // namespace quorvel::cobol
