#include "cobol/scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cobol/lexer.h"

namespace quorvel::cobol {

const char* kindName(TransferKind kind) {
  switch (kind) {
    case TransferKind::kCall:
      return "call";
    case TransferKind::kDynamic:
      return "dynamic";
    case TransferKind::kLink:
      return "link";
    case TransferKind::kXctl:
      return "xctl";
    case TransferKind::kSystem:
      return "system";
    case TransferKind::kReturn:
      return "return";
    case TransferKind::kStart:
      return "start";
  }
  return "call";
}

namespace {

// The words the scanner reads. A word in the table is reserved: it never names a data item,
// so it ends a list of receivers. Words with no role of their own are kOther.
enum class Kw : std::uint8_t {
  kNone,    // a user word: a data name, paragraph name, ...
  kNumber,  // a numeric literal, or a level number
  kOther,
  kFigurative,
  // Statement verbs, kOtherVerb to kUnstring (see isVerb).
  kOtherVerb,
  kAccept,
  kAdd,
  kCall,
  kCompute,
  kDivide,
  kEntry,
  kExec,
  kInitialize,
  kInspect,
  kMove,
  kMultiply,
  kPerform,
  kRead,  // READ and RETURN: INTO names a receiver
  kSet,
  kString,
  kSubtract,
  kUnstring,
  // Words with a role in a statement or an entry.
  kAddress,
  kAfter,
  kAll,
  kAs,
  kBy,
  kConstant,
  kContent,
  kCorresponding,
  kData,
  kDelimiter,  // DELIMITER and COUNT of UNSTRING
  kDivision,
  kEnd,
  kEndExec,
  kEnvironment,
  kFiller,
  kFrom,
  kFunction,
  kGiving,
  kGlobal,
  kIdentification,
  kInto,
  kIsAre,
  kLength,
  kOf,  // OF and IN
  kOmitted,
  kPointer,
  kPointerUsage,  // PROCEDURE-POINTER, PROGRAM-POINTER
  kProcedure,
  kProgram,
  kProgramId,  // PROGRAM-ID, FUNCTION-ID
  kReference,
  kRemainder,
  kReturning,
  kRounded,
  kTallying,
  kTo,
  kTrue,
  kUpDown,
  kUsing,
  kValue,  // VALUE and VALUES
  kVarying,
};

bool isVerb(Kw kw) { return kw >= Kw::kOtherVerb && kw <= Kw::kUnstring; }

struct Keyword {
  std::string_view word;
  Kw kw;
};

// Upper case, in alphabetical order for the reader.
constexpr Keyword kKeywords[] = {
    {"ACCEPT", Kw::kAccept},
    {"ADD", Kw::kAdd},
    {"ADDRESS", Kw::kAddress},
    {"ADVANCING", Kw::kOther},
    {"AFTER", Kw::kAfter},
    {"ALL", Kw::kAll},
    {"ALPHABETIC", Kw::kOther},
    {"ALPHANUMERIC", Kw::kOther},
    {"ALSO", Kw::kOther},
    {"ALTER", Kw::kOtherVerb},
    {"AND", Kw::kOther},
    {"ANY", Kw::kOther},
    {"ARE", Kw::kIsAre},
    {"AREA", Kw::kOther},
    {"AS", Kw::kAs},
    {"ASCENDING", Kw::kOther},
    {"AT", Kw::kOther},
    {"BASED", Kw::kOther},
    {"BEFORE", Kw::kOther},
    {"BINARY", Kw::kOther},
    {"BLANK", Kw::kOther},
    {"BY", Kw::kBy},
    {"CALL", Kw::kCall},
    {"CANCEL", Kw::kOtherVerb},
    {"CHARACTER", Kw::kOther},
    {"CHARACTERS", Kw::kOther},
    {"CLASS", Kw::kOther},
    {"CLOSE", Kw::kOtherVerb},
    {"COMMON", Kw::kOther},
    {"COMP", Kw::kOther},
    {"COMP-1", Kw::kOther},
    {"COMP-2", Kw::kOther},
    {"COMP-3", Kw::kOther},
    {"COMP-4", Kw::kOther},
    {"COMP-5", Kw::kOther},
    {"COMPUTATIONAL", Kw::kOther},
    {"COMPUTATIONAL-1", Kw::kOther},
    {"COMPUTATIONAL-2", Kw::kOther},
    {"COMPUTATIONAL-3", Kw::kOther},
    {"COMPUTATIONAL-4", Kw::kOther},
    {"COMPUTATIONAL-5", Kw::kOther},
    {"COMPUTE", Kw::kCompute},
    {"CONSTANT", Kw::kConstant},
    {"CONTENT", Kw::kContent},
    {"CONTINUE", Kw::kOtherVerb},
    {"CONVERTING", Kw::kOther},
    {"CORR", Kw::kCorresponding},
    {"CORRESPONDING", Kw::kCorresponding},
    {"COUNT", Kw::kDelimiter},
    {"DATA", Kw::kData},
    {"DELETE", Kw::kOtherVerb},
    {"DELIMITER", Kw::kDelimiter},
    {"DEPENDING", Kw::kOther},
    {"DESCENDING", Kw::kOther},
    {"DISPLAY", Kw::kOtherVerb},
    {"DIVIDE", Kw::kDivide},
    {"DIVISION", Kw::kDivision},
    {"DOWN", Kw::kUpDown},
    {"ELSE", Kw::kOther},
    {"END", Kw::kEnd},
    {"END-ACCEPT", Kw::kOther},
    {"END-ADD", Kw::kOther},
    {"END-CALL", Kw::kOther},
    {"END-COMPUTE", Kw::kOther},
    {"END-DELETE", Kw::kOther},
    {"END-DISPLAY", Kw::kOther},
    {"END-DIVIDE", Kw::kOther},
    {"END-EVALUATE", Kw::kOther},
    {"END-EXEC", Kw::kEndExec},
    {"END-IF", Kw::kOther},
    {"END-INVOKE", Kw::kOther},
    {"END-JSON", Kw::kOther},
    {"END-MULTIPLY", Kw::kOther},
    {"END-OF-PAGE", Kw::kOther},
    {"END-PERFORM", Kw::kOther},
    {"END-READ", Kw::kOther},
    {"END-RECEIVE", Kw::kOther},
    {"END-RETURN", Kw::kOther},
    {"END-REWRITE", Kw::kOther},
    {"END-SEARCH", Kw::kOther},
    {"END-START", Kw::kOther},
    {"END-STRING", Kw::kOther},
    {"END-SUBTRACT", Kw::kOther},
    {"END-UNSTRING", Kw::kOther},
    {"END-WRITE", Kw::kOther},
    {"END-XML", Kw::kOther},
    {"ENTER", Kw::kOtherVerb},
    {"ENTRY", Kw::kEntry},
    {"ENVIRONMENT", Kw::kEnvironment},
    {"EQUAL", Kw::kOther},
    {"ERROR", Kw::kOther},
    {"EVALUATE", Kw::kOtherVerb},
    {"EXAMINE", Kw::kOtherVerb},
    {"EXCEPTION", Kw::kOther},
    {"EXEC", Kw::kExec},
    {"EXHIBIT", Kw::kOtherVerb},
    {"EXIT", Kw::kOtherVerb},
    {"EXTERNAL", Kw::kOther},
    {"FALSE", Kw::kOther},
    {"FILLER", Kw::kFiller},
    {"FIRST", Kw::kOther},
    {"FOR", Kw::kOther},
    {"FROM", Kw::kFrom},
    {"FUNCTION", Kw::kFunction},
    {"FUNCTION-ID", Kw::kProgramId},
    {"GENERATE", Kw::kOtherVerb},
    {"GIVING", Kw::kGiving},
    {"GLOBAL", Kw::kGlobal},
    {"GO", Kw::kOtherVerb},
    {"GOBACK", Kw::kOtherVerb},
    {"GREATER", Kw::kOther},
    {"HIGH-VALUE", Kw::kFigurative},
    {"HIGH-VALUES", Kw::kFigurative},
    {"IDENTIFICATION", Kw::kIdentification},
    {"IF", Kw::kOtherVerb},
    {"IN", Kw::kOf},
    {"INDEX", Kw::kOther},
    {"INDEXED", Kw::kOther},
    {"INITIAL", Kw::kOther},
    {"INITIALIZE", Kw::kInitialize},
    {"INITIATE", Kw::kOtherVerb},
    {"INPUT", Kw::kOther},
    {"INSPECT", Kw::kInspect},
    {"INTO", Kw::kInto},
    {"INVALID", Kw::kOther},
    {"INVOKE", Kw::kOtherVerb},
    {"IS", Kw::kIsAre},
    {"JSON", Kw::kOtherVerb},
    {"JUST", Kw::kOther},
    {"JUSTIFIED", Kw::kOther},
    {"KEY", Kw::kOther},
    {"LEADING", Kw::kOther},
    {"LENGTH", Kw::kLength},
    {"LESS", Kw::kOther},
    {"LOW-VALUE", Kw::kFigurative},
    {"LOW-VALUES", Kw::kFigurative},
    {"MERGE", Kw::kOtherVerb},
    {"MOVE", Kw::kMove},
    {"MULTIPLY", Kw::kMultiply},
    {"NATIONAL", Kw::kOther},
    {"NEXT", Kw::kOther},
    {"NOT", Kw::kOther},
    {"NULL", Kw::kFigurative},
    {"NULLS", Kw::kFigurative},
    {"NUMERIC", Kw::kOther},
    {"OCCURS", Kw::kOther},
    {"OF", Kw::kOf},
    {"OFF", Kw::kOther},
    {"OMITTED", Kw::kOmitted},
    {"ON", Kw::kOther},
    {"OPEN", Kw::kOtherVerb},
    {"OR", Kw::kOther},
    {"ORDER", Kw::kOther},
    {"OTHER", Kw::kOther},
    {"OUTPUT", Kw::kOther},
    {"OVERFLOW", Kw::kOther},
    {"PACKED-DECIMAL", Kw::kOther},
    {"PERFORM", Kw::kPerform},
    {"PIC", Kw::kOther},
    {"PICTURE", Kw::kOther},
    {"POINTER", Kw::kPointer},
    {"PROCEDURE", Kw::kProcedure},
    {"PROCEDURE-POINTER", Kw::kPointerUsage},
    {"PROGRAM", Kw::kProgram},
    {"PROGRAM-ID", Kw::kProgramId},
    {"PROGRAM-POINTER", Kw::kPointerUsage},
    {"QUOTE", Kw::kFigurative},
    {"QUOTES", Kw::kFigurative},
    {"READ", Kw::kRead},
    {"READY", Kw::kOtherVerb},
    {"RECORD", Kw::kOther},
    {"RECURSIVE", Kw::kOther},
    {"REDEFINES", Kw::kOther},
    {"REFERENCE", Kw::kReference},
    {"RELEASE", Kw::kOtherVerb},
    {"REMAINDER", Kw::kRemainder},
    {"RENAMES", Kw::kOther},
    {"REPLACING", Kw::kOther},
    {"RESET", Kw::kOtherVerb},
    {"RETURN", Kw::kRead},
    {"RETURNING", Kw::kReturning},
    {"REWRITE", Kw::kOtherVerb},
    {"ROUNDED", Kw::kRounded},
    {"RUN", Kw::kOther},
    {"SEARCH", Kw::kOtherVerb},
    {"SECTION", Kw::kOther},
    {"SENTENCE", Kw::kOther},
    {"SET", Kw::kSet},
    {"SIGN", Kw::kOther},
    {"SIZE", Kw::kOther},
    {"SORT", Kw::kOtherVerb},
    {"SPACE", Kw::kFigurative},
    {"SPACES", Kw::kFigurative},
    {"STANDARD", Kw::kOther},
    {"START", Kw::kOtherVerb},
    {"STOP", Kw::kOtherVerb},
    {"STRING", Kw::kString},
    {"SUBTRACT", Kw::kSubtract},
    {"SUPPRESS", Kw::kOtherVerb},
    {"SYNC", Kw::kOther},
    {"SYNCHRONIZED", Kw::kOther},
    {"TALLYING", Kw::kTallying},
    {"TERMINATE", Kw::kOtherVerb},
    {"TEST", Kw::kOther},
    {"THAN", Kw::kOther},
    {"THEN", Kw::kOther},
    {"THROUGH", Kw::kOther},
    {"THRU", Kw::kOther},
    {"TIMES", Kw::kOther},
    {"TO", Kw::kTo},
    {"TRAILING", Kw::kOther},
    {"TRANSFORM", Kw::kOtherVerb},
    {"TRUE", Kw::kTrue},
    {"UNLOCK", Kw::kOtherVerb},
    {"UNSTRING", Kw::kUnstring},
    {"UNTIL", Kw::kOther},
    {"UP", Kw::kUpDown},
    {"UPON", Kw::kOther},
    {"USAGE", Kw::kOther},
    {"USE", Kw::kOtherVerb},
    {"USING", Kw::kUsing},
    {"VALUE", Kw::kValue},
    {"VALUES", Kw::kValue},
    {"VARYING", Kw::kVarying},
    {"WHEN", Kw::kOther},
    {"WITH", Kw::kOther},
    {"WRITE", Kw::kOtherVerb},
    {"XML", Kw::kOtherVerb},
    {"ZERO", Kw::kFigurative},
    {"ZEROES", Kw::kFigurative},
    {"ZEROS", Kw::kFigurative},
};

constexpr std::size_t kLongestKeyword = 17;  // PROCEDURE-POINTER

// Every word of the program text is looked up, so the table is an open-addressing hash
// table built at compile time, hashed on the length and three letters: a user word mostly
// lands on an empty slot at once.
constexpr char upperOf(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr std::size_t kSlots = 1024;  // a power of two, four times the table

constexpr std::size_t slotOf(std::string_view word) {
  const std::size_t n = word.size();
  const auto at = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(upperOf(word[i])));
  };
  return (n * 97 + at(0) * 31 + at(n / 2) * 7 + at(n - 1) * 131 + at(n > 2 ? 2 : 0)) & (kSlots - 1);
}

// A slot is two bytes, so that the whole table stays in the first-level cache.
struct Slot {
  std::uint8_t length = 0;  // 0: a free slot
  std::uint8_t index = 0;   // into kKeywords
};

constexpr std::size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
static_assert(kKeywordCount * 4 <= kSlots && kKeywordCount <= 256, "the keyword table is full");

constexpr std::array<Slot, kSlots> buildSlots() {
  std::array<Slot, kSlots> slots{};
  for (std::size_t i = 0; i < kKeywordCount; ++i) {
    std::size_t at = slotOf(kKeywords[i].word);
    while (slots[at].length != 0) at = (at + 1) & (kSlots - 1);
    slots[at].length = static_cast<std::uint8_t>(kKeywords[i].word.size());
    slots[at].index = static_cast<std::uint8_t>(i);
  }
  return slots;
}

constexpr std::array<Slot, kSlots> kSlotTable = buildSlots();

// The first and last letters of the keywords of each length, a bit each (upper case, the low
// six bits of the code): most user words have no keyword's shape and are told before hashing.
struct Shapes {
  std::uint64_t first[kLongestKeyword + 1] = {};
  std::uint64_t last[kLongestKeyword + 1] = {};
  static constexpr std::uint64_t bit(char c) {
    return std::uint64_t{1} << (static_cast<unsigned char>(upperOf(c)) & 63);
  }
  constexpr Shapes() {
    for (const Keyword& k : kKeywords) {
      first[k.word.size()] |= bit(k.word.front());
      last[k.word.size()] |= bit(k.word.back());
    }
  }
  // False for a word of at most kLongestKeyword letters that surely is no keyword.
  constexpr bool mayBeKeyword(std::string_view word) const {
    return (first[word.size()] & bit(word.front())) != 0 &&
           (last[word.size()] & bit(word.back())) != 0;
  }
};

constexpr Shapes kShapes;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first N bytes at `p`, as they lie in memory.
template <std::size_t N>
std::uint64_t bytesAt(const char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, N);
  return v;
}

// The first 16 bytes of `text`, zeros past its end, as two numbers that compare as the bytes
// do: texts whose keys differ compare as their keys.
std::array<std::uint64_t, 2> orderKey(std::string_view text) {
  std::array<std::uint64_t, 2> key{};
  const std::size_t n = std::min<std::size_t>(text.size(), 16);
  for (std::size_t i = 0; i < n; ++i) {
    key[i / 8] |= std::uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * (i % 8));
  }
  return key;
}

// A filter of names: a bit for each, of 4096, from a few loads of the name mixed.
using NameFilter = std::array<std::uint64_t, 64>;

std::size_t nameBit(std::string_view name) {
  const std::size_t n = name.size();
  const char* p = name.data();
  constexpr std::uint64_t kMix1 = 0x9E3779B97F4A7C15u;
  constexpr std::uint64_t kMix2 = 0xC2B2AE3D27D4EB4Fu;
  std::uint64_t h = n;
  if (n >= 8) {
    h ^= bytesAt<8>(p) * kMix1 ^ bytesAt<8>(p + n - 8) * kMix2;
  } else if (n >= 4) {
    h ^= bytesAt<4>(p) * kMix1 ^ bytesAt<4>(p + n - 4) * kMix2;
  } else if (n > 0) {
    h ^= (bytesAt<1>(p) | bytesAt<1>(p + n / 2) << 8 | bytesAt<1>(p + n - 1) << 16) * kMix1;
  }
  return static_cast<std::size_t>((h * 0xFF51AFD7ED558CCDu) >> 52);
}

void noteName(NameFilter& filter, std::string_view name) {
  const std::size_t bit = nameBit(name);
  filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
}

// False for a name surely never noted.
bool mayBeNoted(const NameFilter& filter, std::string_view name) {
  const std::size_t bit = nameBit(name);
  return ((filter[bit >> 6] >> (bit & 63)) & 1) != 0;
}

Kw classify(std::string_view text) {
  if (text.empty()) return Kw::kNone;
  const char first = text[0];
  if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') {
    if (std::none_of(text.begin(), text.end(), isLetter)) return Kw::kNumber;
  }
  if (text.size() > kLongestKeyword || !kShapes.mayBeKeyword(text)) return Kw::kNone;
  for (std::size_t at = slotOf(text);; at = (at + 1) & (kSlots - 1)) {
    const Slot slot = kSlotTable[at];
    if (slot.length == 0) return Kw::kNone;
    if (slot.length == text.size() && equalsUpper(text, kKeywords[slot.index].word)) {
      return kKeywords[slot.index].kw;
    }
  }
}

void assignUpper(std::string& out, std::string_view text) {
  // Sized and filled in place: a name is mostly no longer than the one the string held
  // before, and then nothing is allocated or moved.
  out.resize(text.size());
  std::transform(text.begin(), text.end(), out.begin(), upperOf);
}

// A literal as a program name: trailing spaces dropped.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool isPunct(const Token& token, char c) {
  return token.kind == TokenKind::kPunct && token.text.size() == 1 && token.text[0] == c;
}

// A level number of a data description entry: 01-49, 66, 77, 78 or 88.
int levelNumber(std::string_view text) {
  if (text.empty() || text.size() > 2) return 0;
  int level = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    level = level * 10 + (c - '0');
  }
  if ((level >= 1 && level <= 49) || level == 66 || level == 77 || level == 78 || level == 88) {
    return level;
  }
  return 0;
}

}  // namespace

// The reading is a state machine over the token stream, one token at a time: the program
// structure (PROGRAM-ID, divisions, END PROGRAM), the data description entries that give an
// item a literal, and the few procedure statements that transfer control or give an item a
// value. Nothing is kept of a token but the few names and literals the resolution needs.
class Analyzer::Impl {
 public:
  Impl(std::string path, const SystemRoutines& system, Diagnostics& diagnostics,
       std::function<void()> outerProgram)
      : path_(std::move(path)),
        system_(system),
        diagnostics_(diagnostics),
        outerProgram_(std::move(outerProgram)) {}

  void feed(const Token& token);
  void cutOff();
  std::vector<ProgramUnit> finish();

 private:
  // A place in a file, the file kept once in files_.
  struct Place {
    std::uint32_t file = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t length = 0;
    std::uint16_t origin = 0;  // Token::origin
  };
  struct Value {
    std::string literal;
    Place at;
  };
  struct Condition {
    std::string owner;    // the item the level 88 belongs to, upper case
    std::string literal;  // its first VALUE; empty when that is not a literal
    Place at;
  };
  // What the data division says of one name. Only the names that can give a program name
  // are kept: those with a literal VALUE, constants, pointers and condition names.
  struct Item {
    std::vector<Value> values;  // the literal VALUEs of the items of this name
    bool constant = false;      // level 78, or CONSTANT
    std::string constantLiteral;
    bool pointer = false;
    std::vector<Condition> conditions;  // level 88s of this name
    bool holdsData() const { return !values.empty() || constant || pointer; }
  };
  enum class FactKind : std::uint8_t {
    kLiteral,   // receiver got the literal `text`
    kFromItem,  // receiver got the item `text`, a literal if that item never changes
    kCondTrue,  // SET receiver TO TRUE; `text` is its qualifier
  };
  // A name or literal kept in a unit's `text`.
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  struct Fact {
    FactKind kind = FactKind::kLiteral;
    Span receiver;  // upper case
    Span text;
    Place at;
    std::uint32_t seq = 0;                 // source order across the file
    std::array<std::uint64_t, 2> order{};  // orderKey of the receiver, for sorting
  };
  struct Site {
    TransferKind kind = TransferKind::kCall;  // kCall, kLink, kXctl, kReturn or kStart
    bool literal = false;
    std::string text;   // the literal, or the data name as written
    std::string upper;  // the data name, upper case
    Place at;
  };
  struct Unit {
    ProgramUnit out;
    Place nameAt;
    Place programIdAt;
    bool ended = false;  // closed by its own END PROGRAM
    std::unordered_map<std::string, Item> items;
    std::vector<Fact> facts;
    std::string text;  // the facts' names and literals, end to end: no allocation per fact
    std::unordered_set<std::string> changed;  // upper case; only names with a literal VALUE
    std::vector<Site> sites;
    std::unordered_set<std::string> siteKeys;  // those of `sites`, see addSite
  };

  enum class Division : std::uint8_t { kNone, kIdentification, kEnvironment, kData, kProcedure };
  enum class Expect : std::uint8_t { kNothing, kProgramName, kEndName };
  enum class Exec : std::uint8_t { kNone, kStart, kCics, kTransfer, kSkip };
  enum class DataPhase : std::uint8_t {
    kEntryStart,
    kSkip,  // not a data description entry: a section header, FD, ...
    kAfterLevel,
    kClauses,
    kValue,
    kValueAfter,
    kConstantValue,
  };
  enum class Phase : std::uint8_t {
    kIdle,       // between statements, or in one that does not matter
    kStatement,  // in a statement of verb_, waiting for a phrase that names receivers
    kMoveSource,
    kList,  // reading the receivers list_
    kSetValue,
    kSetEntry,
    kCallTarget,
    kEntryName,
  };
  enum class List : std::uint8_t { kMoveTo, kSetTargets, kChanges, kUsing };
  enum class Source : std::uint8_t { kNone, kLiteral, kItem, kOther };

  Place place(const Token& token);
  Location location(const Place& at) const;
  Unit& current() { return units_[open_.back()]; }
  static Span keep(Unit& unit, std::string_view text);
  static std::string_view view(const Unit& unit, Span span) {
    return std::string_view(unit.text).substr(span.offset, span.size);
  }

  void openUnit(const Token& name);
  void closeUnit(std::string_view name);
  void checkProcedureDivision(const Unit& unit);
  void startDivision(Division division);
  void feedExec(const Token& token, Kw kw);

  void feedData(const Token& token, Kw kw);
  void dataClause(Kw kw);
  void startEntry(int level);
  void commitEntry();
  void endEntry();

  void feedProcedure(const Token& token, Kw kw);
  void procedurePunct(const Token& token);
  void procedureLiteral(const Token& token);
  void procedureWord(const Token& token, Kw kw);
  void listWord(const Token& token, Kw kw);
  void trigger(Kw kw);
  void startStatement(const Token& token, Kw kw);
  void endStatement();
  void startList(List list);
  void flushReceiver();
  void pushSetTarget();
  void changeSetTargets();
  void addSite(TransferKind kind, bool literal, std::string_view text, const Place& at);
  void addFact(FactKind kind, std::string_view receiver, std::string_view text, const Place& at);
  void markChanged(const std::string& upper);

  // Lookups through a unit and the units that enclose it.
  const Item* findData(std::size_t unit, const std::string& upper, std::size_t* where) const;
  const std::vector<Condition>* findConditions(std::size_t unit, const std::string& upper) const;
  bool changedBetween(std::size_t from, std::size_t to, const std::string& upper) const;
  const std::string* constantLiteral(std::size_t unit, const std::string& upper) const;
  void expandFacts(std::size_t unit);
  void resolveFacts(std::size_t unit);
  void resolveSites(std::size_t unit);

  const std::string path_;
  const SystemRoutines& system_;
  Diagnostics& diagnostics_;
  std::function<void()> outerProgram_;

  std::vector<std::string> files_;
  std::uint32_t lastFile_ = 0;
  std::vector<Unit> units_;
  std::vector<std::size_t> open_;  // the units being read, innermost last
  std::uint32_t seq_ = 0;

  // Program structure.
  Expect expect_ = Expect::kNothing;
  bool programIdPeriod_ = false;
  Place programIdAt_;
  Division division_ = Division::kNone;
  Division previousDivisionWord_ = Division::kNone;
  bool previousEnd_ = false;

  // EXEC ... END-EXEC.
  Exec exec_ = Exec::kNone;
  TransferKind cicsKind_ = TransferKind::kLink;
  Place cicsAt_;
  int cicsState_ = 0;  // 0, the option seen, its '(' seen, its argument read
  int cicsDepth_ = 0;
  bool cicsLiteral_ = false;
  std::string cicsText_;

  // The data description entry being read.
  DataPhase dataPhase_ = DataPhase::kEntryStart;
  int level_ = 0;
  bool named_ = false;
  bool constant_ = false;
  bool pointer_ = false;
  Source value_ = Source::kNone;
  int valueCount_ = 0;
  Place valueAt_;
  std::string name_;
  std::string valueLiteral_;
  std::string lastOwner_;  // the last item not of level 88, upper case; empty for FILLER

  // The procedure statement being read.
  Kw verb_ = Kw::kNone;
  Phase phase_ = Phase::kIdle;
  List list_ = List::kChanges;
  int parenDepth_ = 0;
  bool joinPending_ = false;  // an '&' between two literals
  bool refMod_ = false;       // the receiver has a reference modification
  bool pendingActive_ = false;
  bool expectQualifier_ = false;
  bool afterOf_ = false;  // ADDRESS OF / LENGTH OF: the next word is the receiver
  bool byReference_ = true;
  std::string pending_;  // the receiver being read, upper case
  std::string pendingQualifier_;
  Place statementAt_;  // the MOVE, SET or CALL keyword
  Source source_ = Source::kNone;
  bool sourceStarted_ = false;
  bool moveCorresponding_ = false;
  std::string sourceText_;
  std::vector<std::pair<std::string, std::string>> setTargets_;  // name, qualifier
  std::size_t setCount_ = 0;

  // Scratch for the resolution.
  std::vector<std::pair<std::string_view, Place>> targets_;
  std::string siteKey_;  // addSite's, kept for its buffer
  std::vector<std::pair<const Fact*, const Unit*>> gathered_;
  // The names of all units' items, for findData to pass over at once the names no item has,
  // as most names a statement changes.
  NameFilter itemNames_{};
};

Analyzer::Impl::Place Analyzer::Impl::place(const Token& token) {
  const std::string& file = token.file != nullptr ? *token.file : path_;
  if (lastFile_ >= files_.size() || files_[lastFile_] != file) {
    const auto found = std::find(files_.begin(), files_.end(), file);
    lastFile_ = static_cast<std::uint32_t>(found - files_.begin());
    if (found == files_.end()) files_.push_back(file);
  }
  return {lastFile_, token.line, token.column, token.length, token.origin};
}

Location Analyzer::Impl::location(const Place& at) const {
  Location out;
  out.file = at.file < files_.size() ? files_[at.file] : path_;
  out.line = at.line;
  out.column = at.column;
  out.length = at.length;
  return out;
}

void Analyzer::Impl::feed(const Token& token) {
  if (token.kind == TokenKind::kDirective) return;
  const Kw kw = token.kind == TokenKind::kWord ? classify(token.text) : Kw::kNone;
  const bool afterEnd = previousEnd_;
  const Division divisionWord = previousDivisionWord_;
  previousEnd_ = kw == Kw::kEnd;
  switch (kw) {
    case Kw::kIdentification:
      previousDivisionWord_ = Division::kIdentification;
      break;
    case Kw::kEnvironment:
      previousDivisionWord_ = Division::kEnvironment;
      break;
    case Kw::kData:
      previousDivisionWord_ = Division::kData;
      break;
    case Kw::kProcedure:
      previousDivisionWord_ = Division::kProcedure;
      break;
    default:
      previousDivisionWord_ =
          kw == Kw::kNone && token.kind == TokenKind::kWord && equalsUpper(token.text, "ID")
              ? Division::kIdentification
              : Division::kNone;
      break;
  }

  if (exec_ != Exec::kNone) {
    feedExec(token, kw);
    return;
  }
  if (expect_ == Expect::kProgramName) {
    if (token.kind == TokenKind::kPeriod && !programIdPeriod_) {
      programIdPeriod_ = true;
      return;
    }
    expect_ = Expect::kNothing;
    if (token.kind == TokenKind::kWord || token.kind == TokenKind::kLiteral) {
      openUnit(token);
      return;
    }
  } else if (expect_ == Expect::kEndName) {
    expect_ = Expect::kNothing;
    if (token.kind == TokenKind::kWord || token.kind == TokenKind::kLiteral) {
      closeUnit(token.text);
      return;
    }
    closeUnit({});
  }
  if (kw == Kw::kProgramId) {
    endStatement();
    endEntry();
    expect_ = Expect::kProgramName;
    programIdPeriod_ = false;
    programIdAt_ = place(token);
    return;
  }
  if ((kw == Kw::kProgram || kw == Kw::kFunction) && afterEnd) {
    endStatement();
    endEntry();
    expect_ = Expect::kEndName;
    return;
  }
  if (kw == Kw::kDivision && divisionWord != Division::kNone) {
    startDivision(divisionWord);
    return;
  }
  if (kw == Kw::kExec) {
    endStatement();
    exec_ = Exec::kStart;
    return;
  }
  if (open_.empty()) return;
  if (division_ == Division::kData) {
    feedData(token, kw);
  } else if (division_ == Division::kProcedure) {
    feedProcedure(token, kw);
  }
}

void Analyzer::Impl::cutOff() {
  for (std::size_t index : open_) units_[index].out.cutOff = true;
}

// ---- Program structure ----

void Analyzer::Impl::openUnit(const Token& name) {
  const bool outer = open_.empty();
  if (outer && !units_.empty() && outerProgram_) outerProgram_();
  Unit unit;
  unit.out.name.assign(name.text.data(), name.text.size());
  unit.nameAt = place(name);
  unit.programIdAt = programIdAt_;
  // Inside an open unit the program is nested, until the end shows that the open one had no
  // END PROGRAM and so was one of a batch (see finish).
  if (!outer) unit.out.parent = open_.back();
  units_.push_back(std::move(unit));
  open_.push_back(units_.size() - 1);
  division_ = Division::kIdentification;
}

void Analyzer::Impl::closeUnit(std::string_view name) {
  if (open_.empty()) return;
  // END PROGRAM x closes x and what it holds; an unknown name closes the innermost unit.
  std::size_t position = open_.size() - 1;
  if (!name.empty()) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (equalsIgnoringCase(units_[open_[i]].out.name, name)) {
        position = i;
        break;
      }
    }
  }
  units_[open_[position]].ended = true;
  while (open_.size() > position) {
    checkProcedureDivision(units_[open_.back()]);
    open_.pop_back();
  }
  division_ = Division::kNone;
}

void Analyzer::Impl::checkProcedureDivision(const Unit& unit) {
  // A unit the line budget cut off may have had its PROCEDURE DIVISION past the cut.
  if (unit.out.procedureDivision || unit.out.cutOff) return;
  Diagnostic diagnostic;
  diagnostic.code = "no-procedure-division";
  diagnostic.where = location(unit.programIdAt);
  diagnostic.message = "program " + unit.out.name + " has no PROCEDURE DIVISION";
  diagnostics_.push_back(std::move(diagnostic));
}

void Analyzer::Impl::startDivision(Division division) {
  endStatement();
  endEntry();
  division_ = division;
  dataPhase_ = DataPhase::kEntryStart;
  lastOwner_.clear();
  if (division == Division::kProcedure && !open_.empty()) current().out.procedureDivision = true;
}

void Analyzer::Impl::feedExec(const Token& token, Kw kw) {
  if (kw == Kw::kEndExec) {
    if (exec_ == Exec::kTransfer && cicsState_ == 3) {
      addSite(cicsKind_, cicsLiteral_, cicsText_, cicsAt_);
    }
    exec_ = Exec::kNone;
    dataPhase_ = DataPhase::kEntryStart;
    return;
  }
  const bool word = token.kind == TokenKind::kWord;
  switch (exec_) {
    case Exec::kStart:
      exec_ = word && equalsUpper(token.text, "CICS") ? Exec::kCics : Exec::kSkip;
      return;
    case Exec::kCics:
      if (word && (equalsUpper(token.text, "LINK") || equalsUpper(token.text, "XCTL") ||
                   equalsUpper(token.text, "RETURN") || equalsUpper(token.text, "START"))) {
        cicsKind_ = equalsUpper(token.text, "LINK")     ? TransferKind::kLink
                    : equalsUpper(token.text, "XCTL")   ? TransferKind::kXctl
                    : equalsUpper(token.text, "RETURN") ? TransferKind::kReturn
                                                        : TransferKind::kStart;
        cicsAt_ = place(token);
        cicsState_ = 0;
        cicsDepth_ = 0;
        exec_ = Exec::kTransfer;
      } else {
        exec_ = Exec::kSkip;
      }
      return;
    case Exec::kTransfer:
      break;
    case Exec::kNone:
    case Exec::kSkip:
      return;
  }
  // The options come in any order: find PROGRAM ( name ) of LINK and XCTL, TRANSID ( name )
  // of RETURN and START.
  if (isPunct(token, '(')) {
    ++cicsDepth_;
    if (cicsState_ == 1 && cicsDepth_ == 1) cicsState_ = 2;
    return;
  }
  if (isPunct(token, ')')) {
    if (cicsDepth_ > 0) --cicsDepth_;
    if (cicsState_ == 2) cicsState_ = 0;
    return;
  }
  if (cicsState_ == 2) {
    cicsState_ = 0;
    if (token.kind == TokenKind::kLiteral && !token.has(kHexLiteral)) {
      const std::string_view name = trimmed(token.text);
      if (name.empty()) return;
      cicsLiteral_ = true;
      cicsText_.assign(name.data(), name.size());
      cicsState_ = 3;
    } else if (word && kw == Kw::kNone) {
      cicsLiteral_ = false;
      cicsText_.assign(token.text.data(), token.text.size());
      cicsState_ = 3;
    }
    return;
  }
  if (cicsState_ == 3) return;
  const bool transaction = cicsKind_ == TransferKind::kReturn || cicsKind_ == TransferKind::kStart;
  const bool option = transaction ? word && equalsUpper(token.text, "TRANSID") : kw == Kw::kProgram;
  cicsState_ = cicsDepth_ == 0 && option ? 1 : 0;
}

// ---- Data division ----

void Analyzer::Impl::feedData(const Token& token, Kw kw) {
  if (token.kind == TokenKind::kPeriod) {
    endEntry();
    return;
  }
  const bool literal = token.kind == TokenKind::kLiteral;
  switch (dataPhase_) {
    case DataPhase::kEntryStart: {
      const int level =
          token.kind == TokenKind::kWord && kw == Kw::kNumber ? levelNumber(token.text) : 0;
      if (level == 0) {
        dataPhase_ = DataPhase::kSkip;
        return;
      }
      startEntry(level);
      return;
    }
    case DataPhase::kSkip:
      return;
    case DataPhase::kAfterLevel:
      dataPhase_ = DataPhase::kClauses;
      if (token.kind == TokenKind::kWord && kw == Kw::kNone) {
        named_ = true;
        assignUpper(name_, token.text);
        return;
      }
      if (token.kind == TokenKind::kWord) dataClause(kw);
      return;
    case DataPhase::kClauses:
      if (token.kind == TokenKind::kWord) dataClause(kw);
      return;
    case DataPhase::kValue:
    case DataPhase::kConstantValue:
      if (kw == Kw::kIsAre) return;
      if (dataPhase_ == DataPhase::kConstantValue && (kw == Kw::kGlobal || kw == Kw::kAs)) return;
      dataPhase_ = DataPhase::kValueAfter;
      ++valueCount_;
      // A second VALUE clause, as in a level-88 FALSE phrase, adds nothing.
      if (value_ != Source::kNone) return;
      if (literal && !token.has(kHexLiteral)) {
        value_ = Source::kLiteral;
        valueLiteral_.assign(token.text.data(), token.text.size());
        valueAt_ = place(token);
      } else {
        // A figurative constant, ALL 'x', a number, a hex literal: no program name.
        value_ = Source::kOther;
      }
      return;
    case DataPhase::kValueAfter:
      if (isPunct(token, '&')) {
        joinPending_ = true;
        return;
      }
      if (literal) {
        if (joinPending_ && valueCount_ == 1 && value_ == Source::kLiteral) {
          if (token.has(kHexLiteral)) {
            value_ = Source::kOther;
          } else {
            valueLiteral_.append(token.text.data(), token.text.size());
          }
        } else {
          ++valueCount_;
        }
        joinPending_ = false;
        return;
      }
      joinPending_ = false;
      if (token.kind == TokenKind::kWord) {
        dataPhase_ = DataPhase::kClauses;
        dataClause(kw);
      }
      return;
  }
}

void Analyzer::Impl::dataClause(Kw kw) {
  switch (kw) {
    case Kw::kValue:
      dataPhase_ = DataPhase::kValue;
      break;
    case Kw::kConstant:
      constant_ = true;
      dataPhase_ = DataPhase::kConstantValue;
      break;
    case Kw::kPointerUsage:
      pointer_ = true;
      break;
    default:
      break;
  }
}

void Analyzer::Impl::startEntry(int level) {
  dataPhase_ = DataPhase::kAfterLevel;
  level_ = level;
  named_ = false;
  constant_ = false;
  pointer_ = false;
  value_ = Source::kNone;
  valueCount_ = 0;
  joinPending_ = false;
}

void Analyzer::Impl::endEntry() {
  switch (dataPhase_) {
    case DataPhase::kEntryStart:
    case DataPhase::kSkip:
      break;
    case DataPhase::kAfterLevel:
    case DataPhase::kClauses:
    case DataPhase::kValue:
    case DataPhase::kValueAfter:
    case DataPhase::kConstantValue:
      commitEntry();
      break;
  }
  dataPhase_ = DataPhase::kEntryStart;
}

void Analyzer::Impl::commitEntry() {
  if (open_.empty()) return;
  if (!named_) {
    if (level_ != 88 && level_ != 78 && level_ != 66) lastOwner_.clear();
    return;
  }
  const std::string_view literal =
      value_ == Source::kLiteral ? trimmed(valueLiteral_) : std::string_view();
  Unit& unit = current();
  if (level_ == 88) {
    if (lastOwner_.empty()) return;
    noteName(itemNames_, name_);
    unit.items[name_].conditions.push_back({lastOwner_, std::string(literal), valueAt_});
  } else if (level_ == 78 || constant_) {
    noteName(itemNames_, name_);
    Item& item = unit.items[name_];
    item.constant = true;
    item.constantLiteral.assign(literal.data(), literal.size());
  } else {
    if (!literal.empty() || pointer_) {
      noteName(itemNames_, name_);
      Item& item = unit.items[name_];
      if (!literal.empty()) item.values.push_back({std::string(literal), valueAt_});
      if (pointer_) item.pointer = true;
    }
    if (level_ != 66) lastOwner_ = name_;
  }
}

// ---- Procedure division ----
//
// Statements are told apart by their verbs: a verb starts a statement wherever it stands, so
// IF, EVALUATE and the imperative phrases of other statements need no nesting of their own.
// What counts as a change of an item, for telling whether an item with a VALUE keeps it: a
// receiver of MOVE (reference-modified or CORRESPONDING too), SET, INITIALIZE, ACCEPT,
// COMPUTE, ADD ... TO, SUBTRACT ... FROM, MULTIPLY ... BY, DIVIDE ... INTO and REMAINDER,
// any GIVING, the INTO of READ, RETURN, STRING and UNSTRING (and UNSTRING's DELIMITER IN and
// COUNT IN), a POINTER or TALLYING counter, the subject of INSPECT, PERFORM VARYING and
// AFTER, the owner of a condition SET TRUE, and an item a CALL passes BY REFERENCE.

void Analyzer::Impl::feedProcedure(const Token& token, Kw kw) {
  switch (token.kind) {
    case TokenKind::kPeriod:
      endStatement();
      return;
    case TokenKind::kPunct:
      procedurePunct(token);
      return;
    case TokenKind::kLiteral:
      if (parenDepth_ == 0) procedureLiteral(token);
      return;
    case TokenKind::kDirective:
      return;
    case TokenKind::kWord:
      break;
  }
  // Subscripts, reference modifiers and function arguments.
  if (parenDepth_ > 0) return;
  if (isVerb(kw) && !(kw == Kw::kEntry && phase_ == Phase::kSetValue)) {
    startStatement(token, kw);
    return;
  }
  procedureWord(token, kw);
}

void Analyzer::Impl::procedurePunct(const Token& token) {
  const char c = token.text.size() == 1 ? token.text[0] : '\0';
  switch (c) {
    case '(':
      ++parenDepth_;
      return;
    case ')':
      if (parenDepth_ > 0) --parenDepth_;
      return;
    case ':':
      // X(start:length) stands for part of X: it gives X no whole literal.
      if (parenDepth_ == 1) {
        refMod_ = true;
        if (phase_ == Phase::kMoveSource) source_ = Source::kOther;
      }
      return;
    case ',':
    case ';':
      return;
    case '&':
      if (parenDepth_ == 0) joinPending_ = true;
      return;
    default:
      break;
  }
  if (parenDepth_ > 0) return;
  // An operator: the end of COMPUTE's receivers, or a MOVE of an expression.
  if (phase_ == Phase::kList) {
    flushReceiver();
    phase_ = Phase::kStatement;
  } else if (phase_ == Phase::kMoveSource) {
    source_ = Source::kOther;
  }
}

void Analyzer::Impl::procedureLiteral(const Token& token) {
  const bool hex = token.has(kHexLiteral);
  switch (phase_) {
    case Phase::kMoveSource:
      if (!sourceStarted_) {
        sourceStarted_ = true;
        source_ = hex ? Source::kOther : Source::kLiteral;
        sourceText_.assign(token.text.data(), token.text.size());
      } else if (joinPending_ && source_ == Source::kLiteral && !hex) {
        sourceText_.append(token.text.data(), token.text.size());
      } else {
        source_ = Source::kOther;
      }
      joinPending_ = false;
      return;
    case Phase::kCallTarget: {
      phase_ = Phase::kStatement;
      const std::string_view name = trimmed(token.text);
      if (!hex && !name.empty()) addSite(TransferKind::kCall, true, name, statementAt_);
      return;
    }
    case Phase::kEntryName: {
      phase_ = Phase::kStatement;
      const std::string_view name = trimmed(token.text);
      if (!hex && !name.empty()) {
        current().out.entries.push_back({std::string(name), location(place(token))});
      }
      return;
    }
    case Phase::kSetEntry: {
      const std::string_view name = trimmed(token.text);
      for (std::size_t i = 0; i < setCount_; ++i) {
        if (!hex && !name.empty()) {
          addFact(FactKind::kLiteral, setTargets_[i].first, name, statementAt_);
        }
        markChanged(setTargets_[i].first);
      }
      phase_ = Phase::kStatement;
      return;
    }
    case Phase::kSetValue:
      changeSetTargets();
      phase_ = Phase::kStatement;
      return;
    case Phase::kList:
      flushReceiver();
      if (list_ != List::kUsing) phase_ = Phase::kStatement;
      return;
    case Phase::kIdle:
    case Phase::kStatement:
      return;
  }
}

void Analyzer::Impl::procedureWord(const Token& token, Kw kw) {
  switch (phase_) {
    case Phase::kIdle:
      return;
    case Phase::kStatement:
      trigger(kw);
      return;
    case Phase::kMoveSource:
      if (kw == Kw::kTo) {
        startList(List::kMoveTo);
        return;
      }
      if (kw == Kw::kCorresponding && !sourceStarted_) {
        moveCorresponding_ = true;
        return;
      }
      if (expectQualifier_) {
        expectQualifier_ = false;
        return;
      }
      if (!sourceStarted_) {
        sourceStarted_ = true;
        if (kw == Kw::kNone) {
          source_ = Source::kItem;
          assignUpper(sourceText_, token.text);
        } else {
          source_ = Source::kOther;  // a figurative constant, FUNCTION, LENGTH OF, a number
        }
        return;
      }
      if (kw == Kw::kOf && source_ == Source::kItem) {
        expectQualifier_ = true;
        return;
      }
      source_ = Source::kOther;
      return;
    case Phase::kCallTarget:
      // CALL followed by anything but a literal or a data name is no call we can read.
      phase_ = Phase::kStatement;
      if (kw == Kw::kNone) addSite(TransferKind::kCall, false, token.text, statementAt_);
      return;
    case Phase::kEntryName:
      phase_ = Phase::kStatement;
      return;
    case Phase::kSetValue:
      if (kw == Kw::kTrue) {
        for (std::size_t i = 0; i < setCount_; ++i) {
          addFact(FactKind::kCondTrue, setTargets_[i].first, setTargets_[i].second, statementAt_);
        }
        phase_ = Phase::kStatement;
        return;
      }
      if (kw == Kw::kEntry) {
        phase_ = Phase::kSetEntry;
        return;
      }
      changeSetTargets();
      phase_ = Phase::kStatement;
      return;
    case Phase::kSetEntry:
      changeSetTargets();
      phase_ = Phase::kStatement;
      return;
    case Phase::kList:
      listWord(token, kw);
      return;
  }
}

void Analyzer::Impl::listWord(const Token& token, Kw kw) {
  if (kw == Kw::kOf) {
    if (pendingActive_) {
      expectQualifier_ = true;
    } else {
      afterOf_ = true;
    }
    return;
  }
  if (expectQualifier_) {
    expectQualifier_ = false;
    if (pendingQualifier_.empty()) assignUpper(pendingQualifier_, token.text);
    return;
  }
  if (kw == Kw::kNone) {
    flushReceiver();
    afterOf_ = false;
    assignUpper(pending_, token.text);
    pendingActive_ = true;
    pendingQualifier_.clear();
    refMod_ = false;
    return;
  }
  afterOf_ = false;
  switch (list_) {
    case List::kUsing:
      switch (kw) {
        case Kw::kReference:
          byReference_ = true;
          flushReceiver();
          return;
        case Kw::kContent:
        case Kw::kValue:
          byReference_ = false;
          flushReceiver();
          return;
        case Kw::kBy:
        case Kw::kAddress:
        case Kw::kLength:
        case Kw::kOmitted:
        case Kw::kNumber:
        case Kw::kFigurative:
          flushReceiver();
          return;
        default:
          break;
      }
      break;
    case List::kChanges:
      if (kw == Kw::kRounded || kw == Kw::kDelimiter) {
        flushReceiver();
        return;
      }
      break;
    case List::kSetTargets:
      if (kw == Kw::kAddress) {
        flushReceiver();
        return;
      }
      if (kw == Kw::kTo) {
        flushReceiver();
        phase_ = Phase::kSetValue;
        return;
      }
      if (kw == Kw::kUpDown) {
        flushReceiver();
        changeSetTargets();
        phase_ = Phase::kStatement;
        return;
      }
      break;
    case List::kMoveTo:
      break;
  }
  flushReceiver();
  phase_ = Phase::kStatement;
  trigger(kw);
}

// The phrases of a statement after which receivers follow.
void Analyzer::Impl::trigger(Kw kw) {
  bool starts = false;
  switch (verb_) {
    case Kw::kAdd:
      starts = kw == Kw::kTo || kw == Kw::kGiving;
      break;
    case Kw::kSubtract:
      starts = kw == Kw::kFrom || kw == Kw::kGiving;
      break;
    case Kw::kMultiply:
      starts = kw == Kw::kBy || kw == Kw::kGiving;
      break;
    case Kw::kDivide:
      starts = kw == Kw::kInto || kw == Kw::kGiving || kw == Kw::kRemainder;
      break;
    case Kw::kRead:
      starts = kw == Kw::kInto;
      break;
    case Kw::kString:
      starts = kw == Kw::kInto || kw == Kw::kPointer;
      break;
    case Kw::kUnstring:
      starts = kw == Kw::kInto || kw == Kw::kPointer || kw == Kw::kTallying;
      break;
    case Kw::kInspect:
      starts = kw == Kw::kTallying;
      break;
    case Kw::kPerform:
      starts = kw == Kw::kVarying || kw == Kw::kAfter;
      break;
    case Kw::kCall:
      if (kw == Kw::kUsing) {
        startList(List::kUsing);
        byReference_ = true;
        return;
      }
      starts = kw == Kw::kReturning;
      break;
    default:
      break;
  }
  if (starts) startList(List::kChanges);
}

void Analyzer::Impl::startStatement(const Token& token, Kw kw) {
  flushReceiver();
  verb_ = kw;
  phase_ = Phase::kStatement;
  parenDepth_ = 0;
  joinPending_ = false;
  expectQualifier_ = false;
  afterOf_ = false;
  refMod_ = false;
  setCount_ = 0;
  switch (kw) {
    case Kw::kMove:
      statementAt_ = place(token);
      phase_ = Phase::kMoveSource;
      source_ = Source::kNone;
      sourceStarted_ = false;
      moveCorresponding_ = false;
      break;
    case Kw::kSet:
      statementAt_ = place(token);
      startList(List::kSetTargets);
      break;
    case Kw::kCall:
      statementAt_ = place(token);
      phase_ = Phase::kCallTarget;
      break;
    case Kw::kEntry:
      phase_ = Phase::kEntryName;
      break;
    case Kw::kInitialize:
    case Kw::kAccept:
    case Kw::kCompute:
    case Kw::kInspect:
      startList(List::kChanges);
      break;
    default:
      break;
  }
}

void Analyzer::Impl::endStatement() {
  flushReceiver();
  verb_ = Kw::kNone;
  phase_ = Phase::kIdle;
  parenDepth_ = 0;
  joinPending_ = false;
  setCount_ = 0;
}

void Analyzer::Impl::startList(List list) {
  phase_ = Phase::kList;
  list_ = list;
  pendingActive_ = false;
  expectQualifier_ = false;
  afterOf_ = false;
  refMod_ = false;
}

void Analyzer::Impl::flushReceiver() {
  if (!pendingActive_) return;
  pendingActive_ = false;
  expectQualifier_ = false;
  if (phase_ != Phase::kList || open_.empty()) return;
  switch (list_) {
    case List::kMoveTo:
      markChanged(pending_);
      if (refMod_ || moveCorresponding_) return;
      if (source_ == Source::kLiteral) {
        const std::string_view literal = trimmed(sourceText_);
        if (!literal.empty()) addFact(FactKind::kLiteral, pending_, literal, statementAt_);
      } else if (source_ == Source::kItem) {
        std::size_t where = 0;
        const Item* item = findData(open_.back(), sourceText_, &where);
        if (item != nullptr && (item->constant || !item->values.empty())) {
          addFact(FactKind::kFromItem, pending_, sourceText_, statementAt_);
        }
      }
      return;
    case List::kChanges:
      markChanged(pending_);
      return;
    case List::kUsing:
      if (byReference_) markChanged(pending_);
      return;
    case List::kSetTargets:
      pushSetTarget();
      return;
  }
}

void Analyzer::Impl::pushSetTarget() {
  if (setCount_ < setTargets_.size()) {
    setTargets_[setCount_].first.assign(pending_);
    setTargets_[setCount_].second.assign(pendingQualifier_);
  } else {
    setTargets_.emplace_back(pending_, pendingQualifier_);
  }
  ++setCount_;
}

void Analyzer::Impl::changeSetTargets() {
  for (std::size_t i = 0; i < setCount_; ++i) markChanged(setTargets_[i].first);
}

void Analyzer::Impl::addSite(TransferKind kind, bool literal, std::string_view text,
                             const Place& at) {
  if (open_.empty() || division_ != Division::kProcedure) return;
  Site site;
  site.kind = kind;
  site.literal = literal;
  site.text.assign(text.data(), text.size());
  if (!literal) assignUpper(site.upper, text);
  site.at = at;
  // A copybook copied many times into one program gives the same site each time: it is kept
  // once, so that a program's sites are bounded by its distinct text, not its expansion.
  Unit& unit = current();
  siteKey_.clear();
  siteKey_.push_back(static_cast<char>(kind));
  siteKey_.push_back(literal ? 'l' : 'd');
  for (const std::uint32_t n : {at.file, at.line, at.column, at.length}) {
    siteKey_.append(reinterpret_cast<const char*>(&n), sizeof n);
  }
  siteKey_.append(text.data(), text.size());
  if (!unit.siteKeys.insert(siteKey_).second) return;
  unit.sites.push_back(std::move(site));
}

void Analyzer::Impl::addFact(FactKind kind, std::string_view receiver, std::string_view text,
                             const Place& at) {
  Unit& unit = current();
  Fact fact;
  fact.kind = kind;
  fact.receiver = keep(unit, receiver);
  fact.order = orderKey(receiver);
  fact.text = keep(unit, text);
  fact.at = at;
  fact.seq = seq_++;
  unit.facts.push_back(fact);
}

Analyzer::Impl::Span Analyzer::Impl::keep(Unit& unit, std::string_view text) {
  Span span;
  span.offset = static_cast<std::uint32_t>(unit.text.size());
  span.size = static_cast<std::uint32_t>(text.size());
  unit.text.append(text.data(), text.size());
  return span;
}

void Analyzer::Impl::markChanged(const std::string& upper) {
  // Only an item with a literal VALUE can be a constant item: the others need no record.
  std::size_t where = 0;
  const Item* item = findData(open_.back(), upper, &where);
  if (item != nullptr && !item->values.empty()) current().changed.insert(upper);
}

// ---- Resolution ----

const Analyzer::Impl::Item* Analyzer::Impl::findData(std::size_t unit, const std::string& upper,
                                                     std::size_t* where) const {
  if (!mayBeNoted(itemNames_, upper)) return nullptr;
  for (std::optional<std::size_t> at = unit; at; at = units_[*at].out.parent) {
    const auto& items = units_[*at].items;
    const auto found = items.find(upper);
    if (found != items.end() && found->second.holdsData()) {
      *where = *at;
      return &found->second;
    }
  }
  return nullptr;
}

const std::vector<Analyzer::Impl::Condition>* Analyzer::Impl::findConditions(
    std::size_t unit, const std::string& upper) const {
  for (std::optional<std::size_t> at = unit; at; at = units_[*at].out.parent) {
    const auto& items = units_[*at].items;
    const auto found = items.find(upper);
    if (found != items.end() && !found->second.conditions.empty()) {
      return &found->second.conditions;
    }
  }
  return nullptr;
}

bool Analyzer::Impl::changedBetween(std::size_t from, std::size_t to,
                                    const std::string& upper) const {
  for (std::optional<std::size_t> at = from; at; at = units_[*at].out.parent) {
    if (units_[*at].changed.count(upper) != 0) return true;
    if (*at == to) break;
  }
  return false;
}

// The literal an item always holds: a constant's, or the VALUE of an item never changed.
const std::string* Analyzer::Impl::constantLiteral(std::size_t unit,
                                                   const std::string& upper) const {
  std::size_t where = 0;
  const Item* item = findData(unit, upper, &where);
  if (item == nullptr) return nullptr;
  if (item->constant) return item->constantLiteral.empty() ? nullptr : &item->constantLiteral;
  if (item->values.empty() || changedBetween(unit, where, upper)) return nullptr;
  return &item->values.front().literal;
}

// SET condition TO TRUE: the owner of the condition gets its first literal.
void Analyzer::Impl::expandFacts(std::size_t unit) {
  Unit& self = units_[unit];
  std::vector<Fact> facts;
  facts.reserve(self.facts.size());
  for (const Fact& fact : self.facts) {
    if (fact.kind != FactKind::kCondTrue) {
      facts.push_back(fact);
      continue;
    }
    const std::vector<Condition>* conditions =
        findConditions(unit, std::string(view(self, fact.receiver)));
    if (conditions == nullptr) continue;
    // `c OF x` picks the conditions of owner x when there are several of that name.
    const std::string qualifier(view(self, fact.text));
    const bool qualified = !qualifier.empty() && std::any_of(conditions->begin(), conditions->end(),
                                                             [&](const Condition& condition) {
                                                               return condition.owner == qualifier;
                                                             });
    for (const Condition& condition : *conditions) {
      if (qualified && condition.owner != qualifier) continue;
      self.changed.insert(condition.owner);
      if (condition.literal.empty()) continue;
      Fact owner = fact;
      owner.kind = FactKind::kLiteral;
      owner.receiver = keep(self, condition.owner);
      owner.order = orderKey(condition.owner);
      owner.text = keep(self, condition.literal);
      facts.push_back(owner);
    }
  }
  self.facts = std::move(facts);
}

// MOVE item TO x gives x the item's literal if the item is a constant item; then the facts
// are sorted by receiver for the lookups of resolveSites.
void Analyzer::Impl::resolveFacts(std::size_t unit) {
  Unit& self = units_[unit];
  std::vector<Fact>& facts = self.facts;
  std::size_t kept = 0;
  for (Fact& fact : facts) {
    if (fact.kind == FactKind::kFromItem) {
      const std::string* literal = constantLiteral(unit, std::string(view(self, fact.text)));
      if (literal == nullptr) continue;
      fact.kind = FactKind::kLiteral;
      fact.text = keep(self, *literal);
    }
    facts[kept++] = fact;
  }
  facts.resize(kept);
  std::sort(facts.begin(), facts.end(), [&self](const Fact& a, const Fact& b) {
    // As the receivers' texts compare, mostly told by their first 16 bytes.
    if (a.order[0] != b.order[0]) return a.order[0] < b.order[0];
    if (a.order[1] != b.order[1]) return a.order[1] < b.order[1];
    if (a.receiver.size > 16 || b.receiver.size > 16) {
      const int order = view(self, a.receiver).compare(view(self, b.receiver));
      if (order != 0) return order < 0;
    } else if (a.receiver.size != b.receiver.size) {
      return a.receiver.size < b.receiver.size;  // the shorter, all the other's first bytes
    }
    return a.seq < b.seq;
  });
}

void Analyzer::Impl::resolveSites(std::size_t unit) {
  Unit& self = units_[unit];
  for (const Site& site : self.sites) {
    const bool call = site.kind == TransferKind::kCall;
    Transfer transfer;
    transfer.site = location(site.at);
    transfer.origin = site.at.origin;
    if (site.literal) {
      transfer.kind = call && system_.contains(site.text) ? TransferKind::kSystem : site.kind;
      transfer.target = site.text;
      self.out.transfers.push_back(std::move(transfer));
      continue;
    }
    transfer.via = site.text;
    std::size_t where = unit;
    const Item* item = findData(unit, site.upper, &where);
    if (item != nullptr && item->constant) {
      // A compiler reads a constant as its literal: a static call.
      if (!item->constantLiteral.empty()) {
        transfer.kind =
            call && system_.contains(item->constantLiteral) ? TransferKind::kSystem : site.kind;
        transfer.target = item->constantLiteral;
      } else {
        transfer.kind = call ? TransferKind::kDynamic : site.kind;
        transfer.target = site.text;
        transfer.resolved = false;
      }
      self.out.transfers.push_back(std::move(transfer));
      continue;
    }
    targets_.clear();
    const auto add = [&](std::string_view target, const Place& at) {
      for (const auto& known : targets_) {
        if (known.first == target) return;
      }
      targets_.emplace_back(target, at);
    };
    if (item != nullptr) {
      for (const Value& value : item->values) add(value.literal, value.at);
    }
    gathered_.clear();
    for (std::optional<std::size_t> at = unit; at; at = units_[*at].out.parent) {
      const Unit& holder = units_[*at];
      const std::string_view name = site.upper;
      auto first = std::lower_bound(holder.facts.begin(), holder.facts.end(), name,
                                    [&holder](const Fact& fact, std::string_view key) {
                                      return view(holder, fact.receiver) < key;
                                    });
      for (; first != holder.facts.end() && view(holder, first->receiver) == name; ++first) {
        gathered_.emplace_back(&*first, &holder);
      }
      if (*at == where) break;
    }
    std::sort(gathered_.begin(), gathered_.end(),
              [](const auto& a, const auto& b) { return a.first->seq < b.first->seq; });
    for (const auto& [fact, holder] : gathered_) add(view(*holder, fact->text), fact->at);

    if (targets_.empty()) {
      transfer.kind = call ? TransferKind::kDynamic : site.kind;
      transfer.target = site.text;
      transfer.resolved = false;
      self.out.transfers.push_back(std::move(transfer));
      continue;
    }
    for (const auto& [target, at] : targets_) {
      Transfer each = transfer;
      each.kind = !call                      ? site.kind
                  : system_.contains(target) ? TransferKind::kSystem
                                             : TransferKind::kDynamic;
      each.target.assign(target.data(), target.size());
      each.assignment = location(at);
      self.out.transfers.push_back(std::move(each));
    }
  }
}

std::vector<ProgramUnit> Analyzer::Impl::finish() {
  endStatement();
  endEntry();
  std::sort(open_.begin(), open_.end());
  for (std::size_t index : open_) checkProcedureDivision(units_[index]);
  open_.clear();
  std::vector<ProgramUnit> programs;
  if (units_.empty()) {
    Diagnostic diagnostic;
    diagnostic.code = "no-program";
    diagnostic.where.file = path_;
    diagnostic.where.line = 1;
    diagnostic.message = "no PROGRAM-ID in this file";
    diagnostics_.push_back(std::move(diagnostic));
    return programs;
  }
  // A unit that never met its END PROGRAM holds no nested program: the units read inside it
  // were a batch of programs following it.
  for (Unit& unit : units_) {
    auto& parent = unit.out.parent;
    while (parent && !units_[*parent].ended) parent = units_[*parent].out.parent;
  }
  for (std::size_t i = 0; i < units_.size(); ++i) expandFacts(i);
  for (std::size_t i = 0; i < units_.size(); ++i) resolveFacts(i);
  for (std::size_t i = 0; i < units_.size(); ++i) resolveSites(i);
  programs.reserve(units_.size());
  for (Unit& unit : units_) {
    unit.out.definition = location(unit.nameAt);
    programs.push_back(std::move(unit.out));
  }
  units_.clear();
  return programs;
}

// ---- The public face ----

Analyzer::Analyzer(std::string path, const SystemRoutines& system, Diagnostics& diagnostics,
                   std::function<void()> outerProgram)
    : impl_(std::make_unique<Impl>(std::move(path), system, diagnostics, std::move(outerProgram))) {
}

Analyzer::~Analyzer() = default;

void Analyzer::feed(const Token& token) { impl_->feed(token); }

void Analyzer::cutOff() { impl_->cutOff(); }

std::vector<ProgramUnit> Analyzer::finish() { return impl_->finish(); }

SourceResult scanSource(std::string bytes, const std::string& path, const ScanOptions& options,
                        CopybookCache& cache) {
  SourceResult result;
  std::shared_ptr<const LexedFile> lexed = lexFile(std::move(bytes), path, options.format);
  appendLexerDiagnostics(*lexed, result.diagnostics);
  Expander expander(lexed, cache, options.expand, result.diagnostics);
  Analyzer analyzer(path, options.system, result.diagnostics,
                    [&expander] { expander.startProgram(); });
  // The expander tells of a spent budget by a diagnostic: the program it was reading is cut
  // off there, its own text read on without its copybooks.
  std::size_t seen = result.diagnostics.size();
  const auto watch = [&] {
    for (; seen < result.diagnostics.size(); ++seen) {
      const std::string& code = result.diagnostics[seen].code;
      if (code == "line-budget" || code == "replacement-budget") analyzer.cutOff();
    }
  };
  Token token;
  while (expander.next(token)) {
    if (result.diagnostics.size() != seen) watch();
    analyzer.feed(token);
  }
  watch();
  result.programs = analyzer.finish();
  result.copies = expander.copies();
  const std::vector<Location>& outer = expander.outerCopies();
  for (ProgramUnit& unit : result.programs) {
    for (Transfer& transfer : unit.transfers) {
      if (transfer.origin != 0 && transfer.origin <= outer.size()) {
        transfer.copiedAt = outer[transfer.origin - 1u];
      }
    }
  }
  return result;
}

}  // namespace quorvel::cobol
