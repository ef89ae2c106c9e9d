#include "cobol/scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cobol/flow.h"
#include "cobol/layout.h"
#include "cobol/lexer.h"
#include "cobol/pattern.h"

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
    case TransferKind::kRun:
      return "run";
    case TransferKind::kFunction:
      return "function";
  }
  return "call";
}

bool namesTransaction(TransferKind kind) {
  return kind == TransferKind::kReturn || kind == TransferKind::kStart ||
         kind == TransferKind::kRun;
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
  // Verbs that steer control (see flowWord).
  kAlter,
  kEvaluate,  // EVALUATE and SEARCH
  kExit,
  kGo,
  kGoback,
  kIf,
  kStop,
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
  kDepending,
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
  kOccurs,
  kOmitted,
  kPicture,
  kPointer,
  kPointerUsage,  // PROCEDURE-POINTER, PROGRAM-POINTER
  kProcedure,
  kProgram,
  kProgramId,  // PROGRAM-ID, FUNCTION-ID
  kRedefines,
  kReference,
  kRemainder,
  kRenames,
  kReturning,
  kRounded,
  kSeparate,
  kTallying,
  kThru,  // THRU and THROUGH
  kTo,
  kTrue,
  kUpDown,
  kUsageWord,  // COMP, BINARY, PACKED-DECIMAL, INDEX, NATIONAL, ...: see usageOf
  kUsing,
  kValue,  // VALUE and VALUES
  kVarying,
  // Words of the control flow (see flowWord).
  kAt,
  kElse,
  kEndEvaluate,  // END-EVALUATE and END-SEARCH
  kEndIf,
  kEndOfPage,
  kEndPerform,
  kEndPhrase,  // END-READ, END-CALL, ...: the end of a statement with AT END and the like
  kError,
  kNext,
  kNot,
  kParagraph,
  kPhraseWord,  // INVALID, EXCEPTION, OVERFLOW
  kRun,
  kSection,
  kSentence,
  kSize,
  kTimes,
  kUntil,
  kWhen,
};

bool isVerb(Kw kw) { return kw >= Kw::kOtherVerb && kw <= Kw::kUnstring; }

// The words flowWord acts on: one test a word, where the others pass by.
constexpr bool steersFlow(Kw kw) {
  switch (kw) {
    case Kw::kPerform:
    case Kw::kEntry:
    case Kw::kIf:
    case Kw::kEvaluate:
    case Kw::kGo:
    case Kw::kGoback:
    case Kw::kStop:
    case Kw::kExit:
    case Kw::kAlter:
    case Kw::kProgram:
    case Kw::kEnd:
    case Kw::kVarying:
    case Kw::kUntil:
    case Kw::kTimes:
    case Kw::kElse:
    case Kw::kWhen:
    case Kw::kEndIf:
    case Kw::kEndEvaluate:
    case Kw::kEndPerform:
    case Kw::kNext:
    case Kw::kSentence:
    case Kw::kRun:
    case Kw::kPhraseWord:
    case Kw::kError:
    case Kw::kEndOfPage:
    case Kw::kSize:
    case Kw::kNot:
    case Kw::kAt:
    case Kw::kParagraph:
    case Kw::kSection:
    case Kw::kEndPhrase:
      return true;
    default:
      return false;
  }
}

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
    {"ALTER", Kw::kAlter},
    {"AND", Kw::kOther},
    {"ANY", Kw::kOther},
    {"ARE", Kw::kIsAre},
    {"AREA", Kw::kOther},
    {"AS", Kw::kAs},
    {"ASCENDING", Kw::kOther},
    {"AT", Kw::kAt},
    {"BASED", Kw::kOther},
    {"BEFORE", Kw::kOther},
    {"BINARY", Kw::kUsageWord},
    {"BLANK", Kw::kOther},
    {"BY", Kw::kBy},
    {"CALL", Kw::kCall},
    {"CANCEL", Kw::kOtherVerb},
    {"CHARACTER", Kw::kOther},
    {"CHARACTERS", Kw::kOther},
    {"CLASS", Kw::kOther},
    {"CLOSE", Kw::kOtherVerb},
    {"COMMON", Kw::kOther},
    {"COMP", Kw::kUsageWord},
    {"COMP-1", Kw::kUsageWord},
    {"COMP-2", Kw::kUsageWord},
    {"COMP-3", Kw::kUsageWord},
    {"COMP-4", Kw::kUsageWord},
    {"COMP-5", Kw::kUsageWord},
    {"COMPUTATIONAL", Kw::kUsageWord},
    {"COMPUTATIONAL-1", Kw::kUsageWord},
    {"COMPUTATIONAL-2", Kw::kUsageWord},
    {"COMPUTATIONAL-3", Kw::kUsageWord},
    {"COMPUTATIONAL-4", Kw::kUsageWord},
    {"COMPUTATIONAL-5", Kw::kUsageWord},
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
    {"DEPENDING", Kw::kDepending},
    {"DESCENDING", Kw::kOther},
    {"DISPLAY", Kw::kOtherVerb},
    {"DIVIDE", Kw::kDivide},
    {"DIVISION", Kw::kDivision},
    {"DOWN", Kw::kUpDown},
    {"ELSE", Kw::kElse},
    {"END", Kw::kEnd},
    {"END-ACCEPT", Kw::kEndPhrase},
    {"END-ADD", Kw::kEndPhrase},
    {"END-CALL", Kw::kEndPhrase},
    {"END-COMPUTE", Kw::kEndPhrase},
    {"END-DELETE", Kw::kEndPhrase},
    {"END-DISPLAY", Kw::kEndPhrase},
    {"END-DIVIDE", Kw::kEndPhrase},
    {"END-EVALUATE", Kw::kEndEvaluate},
    {"END-EXEC", Kw::kEndExec},
    {"END-IF", Kw::kEndIf},
    {"END-INVOKE", Kw::kOther},
    {"END-JSON", Kw::kOther},
    {"END-MULTIPLY", Kw::kEndPhrase},
    {"END-OF-PAGE", Kw::kEndOfPage},
    {"END-PERFORM", Kw::kEndPerform},
    {"END-READ", Kw::kEndPhrase},
    {"END-RECEIVE", Kw::kOther},
    {"END-RETURN", Kw::kEndPhrase},
    {"END-REWRITE", Kw::kEndPhrase},
    {"END-SEARCH", Kw::kEndEvaluate},
    {"END-START", Kw::kEndPhrase},
    {"END-STRING", Kw::kEndPhrase},
    {"END-SUBTRACT", Kw::kEndPhrase},
    {"END-UNSTRING", Kw::kEndPhrase},
    {"END-WRITE", Kw::kEndPhrase},
    {"END-XML", Kw::kOther},
    {"ENTER", Kw::kOtherVerb},
    {"ENTRY", Kw::kEntry},
    {"ENVIRONMENT", Kw::kEnvironment},
    {"EQUAL", Kw::kOther},
    {"ERROR", Kw::kError},
    {"EVALUATE", Kw::kEvaluate},
    {"EXAMINE", Kw::kOtherVerb},
    {"EXCEPTION", Kw::kPhraseWord},
    {"EXEC", Kw::kExec},
    {"EXHIBIT", Kw::kOtherVerb},
    {"EXIT", Kw::kExit},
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
    {"GO", Kw::kGo},
    {"GOBACK", Kw::kGoback},
    {"GREATER", Kw::kOther},
    {"HIGH-VALUE", Kw::kFigurative},
    {"HIGH-VALUES", Kw::kFigurative},
    {"IDENTIFICATION", Kw::kIdentification},
    {"IF", Kw::kIf},
    {"IN", Kw::kOf},
    {"INDEX", Kw::kUsageWord},
    {"INDEXED", Kw::kOther},
    {"INITIAL", Kw::kOther},
    {"INITIALIZE", Kw::kInitialize},
    {"INITIATE", Kw::kOtherVerb},
    {"INPUT", Kw::kOther},
    {"INSPECT", Kw::kInspect},
    {"INTO", Kw::kInto},
    {"INVALID", Kw::kPhraseWord},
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
    {"NATIONAL", Kw::kUsageWord},
    {"NEXT", Kw::kNext},
    {"NOT", Kw::kNot},
    {"NULL", Kw::kFigurative},
    {"NULLS", Kw::kFigurative},
    {"NUMERIC", Kw::kOther},
    {"OCCURS", Kw::kOccurs},
    {"OF", Kw::kOf},
    {"OFF", Kw::kOther},
    {"OMITTED", Kw::kOmitted},
    {"ON", Kw::kOther},
    {"OPEN", Kw::kOtherVerb},
    {"OR", Kw::kOther},
    {"ORDER", Kw::kOther},
    {"OTHER", Kw::kOther},
    {"OUTPUT", Kw::kOther},
    {"OVERFLOW", Kw::kPhraseWord},
    {"PACKED-DECIMAL", Kw::kUsageWord},
    {"PARAGRAPH", Kw::kParagraph},
    {"PERFORM", Kw::kPerform},
    {"PIC", Kw::kPicture},
    {"PICTURE", Kw::kPicture},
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
    {"REDEFINES", Kw::kRedefines},
    {"REFERENCE", Kw::kReference},
    {"RELEASE", Kw::kOtherVerb},
    {"REMAINDER", Kw::kRemainder},
    {"RENAMES", Kw::kRenames},
    {"REPLACING", Kw::kOther},
    {"RESET", Kw::kOtherVerb},
    {"RETURN", Kw::kRead},
    {"RETURNING", Kw::kReturning},
    {"REWRITE", Kw::kOtherVerb},
    {"ROUNDED", Kw::kRounded},
    {"RUN", Kw::kRun},
    {"SEARCH", Kw::kEvaluate},
    {"SECTION", Kw::kSection},
    {"SENTENCE", Kw::kSentence},
    {"SEPARATE", Kw::kSeparate},
    {"SET", Kw::kSet},
    {"SIGN", Kw::kOther},
    {"SIZE", Kw::kSize},
    {"SORT", Kw::kOtherVerb},
    {"SPACE", Kw::kFigurative},
    {"SPACES", Kw::kFigurative},
    {"STANDARD", Kw::kOther},
    {"START", Kw::kOtherVerb},
    {"STOP", Kw::kStop},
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
    {"THROUGH", Kw::kThru},
    {"THRU", Kw::kThru},
    {"TIMES", Kw::kTimes},
    {"TO", Kw::kTo},
    {"TRAILING", Kw::kOther},
    {"TRANSFORM", Kw::kOtherVerb},
    {"TRUE", Kw::kTrue},
    {"UNLOCK", Kw::kOtherVerb},
    {"UNSTRING", Kw::kUnstring},
    {"UNTIL", Kw::kUntil},
    {"UP", Kw::kUpDown},
    {"UPON", Kw::kOther},
    {"USAGE", Kw::kOther},
    {"USE", Kw::kOtherVerb},
    {"USING", Kw::kUsing},
    {"VALUE", Kw::kValue},
    {"VALUES", Kw::kValue},
    {"VARYING", Kw::kVarying},
    {"WHEN", Kw::kWhen},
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

// The usage a USAGE word names (a kUsageWord).
Usage usageOf(std::string_view word) {
  const char last = word.back();
  if (last == '1') return Usage::kFloat4;
  if (last == '2') return Usage::kFloat8;
  if (last == '3') return Usage::kPacked;
  switch (upperOf(word.front())) {
    case 'P':
      return Usage::kPacked;
    case 'I':
      return Usage::kIndex;
    case 'N':
      return Usage::kNational;
    default:
      return Usage::kBinary;  // COMP, COMPUTATIONAL, BINARY, COMP-4, COMP-5
  }
}

// An OCCURS count; past nine digits it is cut, the layout cuts it further.
std::uint64_t countOf(std::string_view text) {
  std::uint64_t n = 0;
  for (char c : text.substr(0, 12)) {
    if (c >= '0' && c <= '9') n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// A name's hash, for telling the changes of an item apart without keeping their names.
std::uint64_t nameHash(std::string_view upper) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (char c : upper) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  return h;
}

// A file's name without its folders and extension: "cpy/COMEN02Y.cpy" is COMEN02Y.
std::string_view stemOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.find('.');
  return dot == std::string_view::npos || dot == 0 ? path : path.substr(0, dot);
}

// The sending parts of a STRING read for a built name; past them it builds none.
constexpr std::size_t kMostParts = 64;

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
  void keepData(bool keep) { keepData_ = keep; }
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
    kBuild,     // a STRING INTO receiver, or a MOVE to part of it: Unit::builds[build]
    kChoices,   // a build resolved to the names and patterns of Unit::builds[build]
    kNothing,   // a build that gives no name: a change of the receiver only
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
    Flow::Node node = Flow::kNoNode;       // its step in the unit's flow
    bool partial = false;                  // of one occurrence of a table
    std::uint32_t build = 0;               // of kBuild and kChoices
  };
  // X(start:length) or X(subscript) as read after a name: what of it is a literal number.
  struct RefReader {
    bool open = false;  // inside its parentheses
    bool colon = false;
    bool refMod = false;     // a group with ':' was read
    bool subscript = false;  // a group without
    bool startSeen = false;
    bool startKnown = false;
    bool lengthSeen = false;
    bool lengthKnown = false;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
  };
  // One sending part of a STRING, or the sender of a MOVE to part of an item.
  struct BuildPart {
    enum class Kind : std::uint8_t { kLiteral, kItem, kUnknown };
    enum class Delimiter : std::uint8_t { kSize, kSpace, kLiteral, kUnknown };
    Kind kind = Kind::kUnknown;
    Delimiter delimiter = Delimiter::kSize;
    std::string text;  // the literal, or the item's name upper case
    std::string delimiterText;
    RefReader ref;
  };
  // A name built at run time: STRING parts INTO `receiver`, or (`fill`) a MOVE of `parts[0]`
  // to receiver(start:length), the rest of the receiver what reaches it.
  struct Build {
    bool fill = false;
    std::string receiver;
    std::vector<BuildPart> parts;
    RefReader ref;             // of the receiver, for a fill
    std::uint32_t before = 0;  // the seq of the statement's first change: its values before
    Place at;                  // the statement's verb
    std::size_t fact = 0;      // its fact, once the facts are sorted
    std::vector<BuiltName> results;
    // Why it builds no name though it has parts, for a transfer it reaches: too many parts,
    // too long a name.
    std::string problem;
    // Built names are resolved when a transfer's value needs them, once: a STRING of log
    // text costs nothing. One met again while it is resolved (a loop of names built from
    // each other) is not known.
    enum class State : std::uint8_t { kWaiting, kResolving, kDone };
    State state = State::kWaiting;
  };
  // The VALUEs of the level 88s of an item; `open` when some cannot be listed (THRU, a number).
  struct ConditionValues {
    std::vector<std::string> values;
    bool open = false;
  };
  struct Site {
    TransferKind kind = TransferKind::kCall;  // kCall, kLink, kXctl, kReturn, kStart, kRun,
                                              // kFunction
    bool literal = false;
    bool subscripted = false;         // the data name has a subscript: an item of a table
    bool commarea = false;            // it hands its target a COMMAREA (or CALL ... USING)
    std::vector<std::string> handed;  // the items it hands over, upper case
    Flow::Node node = Flow::kNoNode;
    std::uint32_t seq = 0;  // in the order of facts and changes
    std::string text;       // the literal, or the data name as written
    std::string upper;      // the data name, upper case
    Place at;
  };
  // A data description entry, its names and literal kept in its unit's `text`.
  struct Entry {
    std::uint8_t level = 0;
    Usage usage = Usage::kInherit;
    bool signSeparate = false;
    bool occurs = false;
    bool dependingOn = false;
    bool hasValue = false;
    bool linkage = false;  // of the LINKAGE SECTION
    std::uint64_t maxOccurs = 0;
    Span name;
    Span picture;
    Span redefines;
    Span renames;
    Span thru;
    Span value;
    Place at;  // its level number
    Place valueAt;
  };
  // A unit's entries laid out, made when first needed.
  struct LaidOut {
    std::vector<DataEntry> entries;
    Layout layout;
    std::unordered_map<std::string, std::size_t> byName;  // the first item of each name
    bool named = false;                                   // byName is made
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
    std::vector<Entry> entries;
    std::unique_ptr<LaidOut> laid;
    std::unique_ptr<Flow> flow;  // of its PROCEDURE DIVISION
    struct Kill {
      Flow::Node node;
      std::uint32_t seq;
      std::uint64_t hash;  // nameHash of the item
    };
    std::vector<Kill> kills;  // each change of an item
    // The other changes of copybook and LINKAGE fields: they stop only what callers give.
    std::vector<Kill> fieldKills;
    // The user-defined functions its REPOSITORY declares: upper-case name -> the name to call.
    std::unordered_map<std::string, std::string> functions;
    std::unordered_set<std::string> siteKeys;      // those of `sites`, see addSite
    std::unordered_set<std::string> linkageNames;  // the items of its LINKAGE SECTION
    // Each MOVE of a LINKAGE item to a whole item: the record it fills with what the callers
    // gave.
    struct Receive {
      Span receiver;  // upper case
      Flow::Node node;
      std::uint32_t seq;
    };
    std::vector<Receive> receives;
    // The first entry of each name that is neither a condition nor a constant, made when first
    // needed, once the text grows no more (the resolution).
    std::unordered_map<std::string_view, std::size_t> entryOf;
    bool entriesIndexed = false;
    std::vector<Build> builds;
    std::unordered_map<std::string, ConditionValues> conditionValues;  // by owner, upper case
  };
  // What the flow reading has seen of the statement being read (see flowToken).
  struct FlowReading {
    bool sentenceStart = true;
    bool labelPending = false;
    std::string label;
    int perform = 0;  // 1 after PERFORM, 2 after its name, 3 after THRU, 5 after that name;
                      // 4 and 6, a qualifier of either
    std::string target;
    std::string thru;
    Flow::Node performNode = Flow::kNoNode;
    int go = 0;  // 1 after GO, 2 reading its names, 3 a qualifier
    std::vector<std::string> goTargets;
    bool at = false;
    bool negated = false;
    bool size = false;
    bool next = false;
    bool stop = false;
    bool exit = false;
    bool exitPerform = false;
    // At a period: the names keep their storage, for the next sentence.
    void reset() {
      sentenceStart = true;
      labelPending = false;
      perform = 0;
      performNode = Flow::kNoNode;
      go = 0;
      at = negated = size = next = stop = exit = exitPerform = false;
    }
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
  // What the next token of a data description entry gives.
  enum class Arg : std::uint8_t {
    kNone,
    kPicture,
    kOccurs,
    kOccursMax,
    kRedefines,
    kRenames,
    kThru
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
  void feedRepository(const Token& token, Kw kw);
  void commitFunctions();
  void feedInvocation(const Token& token, Kw kw);

  void feedData(const Token& token, Kw kw);
  void dataClause(const Token& token, Kw kw);
  bool takeArgument(const Token& token, Kw kw);
  void startEntry(int level);
  void commitEntry();
  void endEntry();

  void feedProcedure(const Token& token, Kw kw);
  void flowToken(const Token& token, Kw kw);
  void flowWord(Flow& flow, const Token& token, Kw kw);
  void endFlowStatement(Flow& flow);
  void noteCallSubscript(const Token& token);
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
  // False when the statement was kept before (a copybook copied twice).
  bool addSite(TransferKind kind, bool literal, std::string_view text, const Place& at);
  void addFact(FactKind kind, std::string_view receiver, std::string_view text, const Place& at);
  void markChanged(const std::string& upper);
  void buildToken(const Token& token, Kw kw);
  void stringToken(const Token& token, Kw kw);
  void readRef(RefReader& ref, const Token& token) const;
  void delimitParts(BuildPart::Delimiter delimiter, std::string_view text);
  void addBuild(Build build);
  void buildWarning(const Place& at, std::string code, std::string message);

  // Lookups through a unit and the units that enclose it.
  const Item* findData(std::size_t unit, const std::string& upper, std::size_t* where) const;
  const std::vector<Condition>* findConditions(std::size_t unit, const std::string& upper) const;
  bool changedBetween(std::size_t from, std::size_t to, const std::string& upper) const;
  const std::string* constantLiteral(std::size_t unit, const std::string& upper) const;
  void expandFacts(std::size_t unit);
  void resolveFacts(std::size_t unit);
  void resolveSites(std::size_t unit);
  LaidOut& laidOut(std::size_t unit);
  void layoutProblems(std::size_t unit, const std::vector<LayoutProblem>& problems);
  bool tableTargets(std::size_t unit, const Site& site, Transfer& transfer);
  std::size_t reachingValues(std::size_t unit, const Site& site, const Item* item,
                             std::size_t where, Transfer& transfer);
  void indexBuilds(std::size_t unit);
  void resolveBuild(std::size_t unit, Build& build);
  bool knownValues(std::size_t unit, const std::string& upper, Flow::Node node,
                   std::uint32_t before, std::vector<std::string>& out);
  std::uint64_t itemSize(std::size_t unit, const std::string& upper);
  NamePiece pieceOf(std::size_t unit, const Fact& fact, const Build& build, const BuildPart& part);
  void fillResults(std::size_t unit, const Fact& fact, Build& build, bool& tooLong);
  const Entry* fieldEntry(std::size_t unit, const std::string& upper, std::size_t* index);
  std::string copybookOf(const Place& at) const;
  static void recordOf(const Unit& unit, std::size_t entry, std::vector<std::string_view>& names);
  bool receivesAt(std::size_t unit, std::size_t entry, std::vector<const Unit::Receive*>& found);
  std::optional<Field> receivedField(std::size_t unit, const std::string& upper, bool& linkage,
                                     std::vector<const Unit::Receive*>& at);
  std::vector<std::vector<FieldValue>> commareaPasses(std::size_t unit);
  bool reachOf(std::size_t unit, const Site& site, bool field, std::uint64_t& bits,
               std::string& note);
  void followItems(std::size_t unit);
  using Gathered = std::vector<std::pair<const Fact*, const Unit*>>;
  void gather(std::size_t unit, std::string_view upper, std::size_t where, Gathered& out) const;

  const std::string path_;
  const SystemRoutines& system_;
  Diagnostics& diagnostics_;
  std::function<void()> outerProgram_;

  std::vector<std::string> files_;
  std::uint32_t lastFile_ = 0;
  std::vector<Unit> units_;
  std::vector<std::size_t> open_;  // the units being read, innermost last
  // Of the units being read, by upper-case name: their places in open_, and those of the ones
  // whose REPOSITORY declares a function of that name, innermost last. END PROGRAM and a
  // FUNCTION find theirs at once, however deep hostile text nests programs.
  std::unordered_map<std::string, std::vector<std::size_t>> openNames_;
  std::unordered_map<std::string, std::vector<std::size_t>> openFunctions_;
  std::uint32_t seq_ = 0;

  // Program structure.
  bool linkage_ = false;  // in the LINKAGE SECTION
  Expect expect_ = Expect::kNothing;
  bool programIdPeriod_ = false;
  Place programIdAt_;
  Division division_ = Division::kNone;
  Division previousDivisionWord_ = Division::kNone;
  bool previousEnd_ = false;

  // The REPOSITORY paragraph: the FUNCTION entry being read, its names (upper case, as
  // written) and an AS literal for the last of them.
  enum class Repository : std::uint8_t { kNone, kParagraph, kFunctions, kSkip };
  Repository repository_ = Repository::kNone;
  bool functionId_ = false;  // the PROGRAM-ID word being read is FUNCTION-ID
  bool expectAs_ = false;
  std::vector<std::pair<std::string, std::string>> functionNames_;
  // A FUNCTION word in the PROCEDURE DIVISION: the next word is the function's name.
  bool invocation_ = false;
  Place invocationAt_;

  // EXEC ... END-EXEC.
  Exec exec_ = Exec::kNone;
  TransferKind cicsKind_ = TransferKind::kLink;
  Place cicsAt_;
  int cicsState_ = 0;  // 0, the option seen, its '(' seen, its argument read
  int cicsDepth_ = 0;
  bool cicsLiteral_ = false;
  bool cicsSubscript_ = false;  // a '(' after the data name
  bool cicsRefMod_ = false;     // a ':' in it
  std::string cicsText_;
  bool cicsCommarea_ = false;  // a COMMAREA option
  int cicsHanding_ = 0;        // 1 after COMMAREA, 2 after its '('
  std::string cicsHanded_;     // the item in it, upper case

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
  Entry entry_;
  FlowReading flow_;
  Arg arg_ = Arg::kNone;
  bool pictureStarted_ = false;
  std::string picture_;

  // The procedure statement being read.
  Kw verb_ = Kw::kNone;
  Phase phase_ = Phase::kIdle;
  List list_ = List::kChanges;
  int parenDepth_ = 0;
  bool joinPending_ = false;        // an '&' between two literals
  bool refMod_ = false;             // the receiver has a reference modification
  bool receiverSubscript_ = false;  // the receiver has a subscript
  bool pendingActive_ = false;
  bool expectQualifier_ = false;
  bool afterOf_ = false;  // ADDRESS OF / LENGTH OF: the next word is the receiver
  bool byReference_ = true;
  int callSubscript_ = 0;  // after CALL identifier: 1, a '(' may follow; 2, inside it
  std::string pending_;    // the receiver being read, upper case
  std::string pendingQualifier_;
  Place statementAt_;  // the MOVE, SET or CALL keyword
  Source source_ = Source::kNone;
  bool sourceStarted_ = false;
  bool moveCorresponding_ = false;
  std::string sourceText_;
  // The MOVE's source begins with a data name, whole or in part: the name in sourceText_.
  bool sourceNamed_ = false;
  std::size_t callSite_ = 0;  // 1 + the index in `sites` of the CALL being read; 0 for none
  std::vector<std::pair<std::string, std::string>> setTargets_;  // name, qualifier
  std::size_t setCount_ = 0;

  // The STRING being read: its sending parts, those from stringGroup_ on waiting for their
  // DELIMITED phrase.
  std::vector<BuildPart> stringParts_;
  std::size_t stringGroup_ = 0;
  bool stringDelimiting_ = false;  // after DELIMITED
  bool stringSkipWord_ = false;    // a qualifier or a function's name follows
  bool stringItem_ = false;        // the last part is an item: a '(' is its subscript
  bool stringInto_ = false;        // INTO read
  bool stringReceived_ = false;    // its receiver taken
  bool stringBad_ = false;         // too many parts, or WITH POINTER: no name is built
  std::size_t stringBuild_ = 0;    // the index + 1 of its build in the unit; 0 none
  RefReader receiverRef_;          // of the MOVE receiver being read
  // The level 88 being read: its VALUEs, and whether one cannot be listed, or all are read.
  std::vector<std::string> conditionValues_;
  bool conditionOpen_ = false;
  bool conditionDone_ = false;

  // Scratch for the resolution.
  struct Target {
    std::string_view text;
    Place at;
    bool possible = false;
    std::string_view pattern;
    bool literal = false;  // written so in the program: a pattern for its '?' alone
  };
  std::vector<Target> targets_;
  const Build* problem_ = nullptr;  // a build that reaches the site and could give no name
  bool unknownReached_ = false;     // a build not resolved reaches the site
  int buildDepth_ = 0;              // builds being resolved, each inside the one before
  std::string siteKey_;             // addSite's, kept for its buffer
  Gathered gathered_;
  // The MOVEs that fill the record of the item being resolved with what callers gave:
  // definitions after those of gathered_.
  std::vector<const Unit::Receive*> receivedAt_;
  std::vector<const Unit::Receive*> receivedFlow_;  // followItems'
  Gathered gatheredFlow_;                           // followItems'
  std::vector<Flow::Mark> batchMarks_;
  std::vector<TableValue> tableFound_;
  std::vector<Place> tablePlaces_;
  std::size_t tableUnit_ = 0;  // the unit whose data holds the table of tableFound_
  // Of the unit being resolved, by the nameHash of an item: its marks in the flow and what
  // reaches each node.
  // The items of a unit are followed together, up to 64 bits at a time (see followItems):
  // `batch` indexes flowIns_, whose bits from `base`, `width` wide, are the item's.
  struct FlowState {
    std::vector<Flow::Mark> marks;
    std::size_t batch = 0;
    std::uint8_t base = 0;
    std::uint8_t width = 64;
    bool whole = false;
    bool field = false;  // a field callers give: every change of it stops their values
  };
  std::unordered_map<std::uint64_t, FlowState> flowStates_;
  std::vector<std::vector<std::uint64_t>> flowIns_;
  bool followed_ = false;        // followItems ran for the unit being resolved
  std::size_t flowBatches_ = 0;  // of flowIns_, those the unit's items use
  std::unordered_map<std::uint64_t, FlowState>::iterator followItem(std::size_t unit,
                                                                    std::uint64_t hash);
  static FlowState definitionMarks(const Unit& self, const Gathered& gathered);
  // The flow nodes the resolution may still visit in a unit: past it, the flow is left.
  std::size_t flowBudget_ = 0;
  bool keepData_ = false;
  // The names of all units' items, for findData to pass over at once the names no item has,
  // as most names a statement changes.
  NameFilter itemNames_{};
  NameFilter factNames_{};  // the receivers of facts, for markChanged
  // The items of copybooks and of LINKAGE SECTIONs, whose changes stop what callers gave.
  NameFilter fieldNames_{};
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
    functionId_ = equalsUpper(token.text, "FUNCTION-ID");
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
    if (division_ == Division::kProcedure && !open_.empty() && current().flow) {
      endFlowStatement(*current().flow);
    }
    endStatement();
    exec_ = Exec::kStart;
    return;
  }
  if (open_.empty()) return;
  if (division_ == Division::kData) {
    feedData(token, kw);
  } else if (division_ == Division::kProcedure) {
    feedInvocation(token, kw);
    feedProcedure(token, kw);
  } else if (division_ == Division::kEnvironment) {
    feedRepository(token, kw);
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
  unit.out.function = functionId_;
  // Inside an open unit the program is nested, until the end shows that the open one had no
  // END PROGRAM and so was one of a batch (see finish).
  if (!outer) unit.out.parent = open_.back();
  openNames_[toUpper(unit.out.name)].push_back(open_.size());
  units_.push_back(std::move(unit));
  open_.push_back(units_.size() - 1);
  division_ = Division::kIdentification;
}

void Analyzer::Impl::closeUnit(std::string_view name) {
  if (open_.empty()) return;
  // END PROGRAM x closes x and what it holds; an unknown name closes the innermost unit.
  std::size_t position = open_.size() - 1;
  if (!name.empty()) {
    const auto found = openNames_.find(toUpper(name));
    if (found != openNames_.end() && !found->second.empty()) position = found->second.back();
  }
  units_[open_[position]].ended = true;
  while (open_.size() > position) {
    const Unit& unit = units_[open_.back()];
    checkProcedureDivision(unit);
    openNames_[toUpper(unit.out.name)].pop_back();
    for (const auto& declared : unit.functions) openFunctions_[declared.first].pop_back();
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
  commitFunctions();
  repository_ = Repository::kNone;
  invocation_ = false;
  division_ = division;
  dataPhase_ = DataPhase::kEntryStart;
  lastOwner_.clear();
  linkage_ = false;
  if (division == Division::kProcedure && !open_.empty()) {
    current().out.procedureDivision = true;
    // A second PROCEDURE DIVISION header goes on with the flow of the first: the steps taken
    // so far are nodes of it.
    if (!current().flow) current().flow = std::make_unique<Flow>();
    flow_ = FlowReading();
  }
}

void Analyzer::Impl::feedExec(const Token& token, Kw kw) {
  if (kw == Kw::kEndExec) {
    // XCTL and RETURN end the program's run here.
    const bool stops = exec_ == Exec::kTransfer && division_ == Division::kProcedure &&
                       !open_.empty() && current().flow &&
                       (cicsKind_ == TransferKind::kXctl || cicsKind_ == TransferKind::kReturn);
    if (stops) endFlowStatement(*current().flow);
    if (exec_ == Exec::kTransfer && cicsState_ == 3 &&
        addSite(cicsKind_, cicsLiteral_, cicsText_, cicsAt_)) {
      Site& site = current().sites.back();
      site.subscripted = cicsSubscript_ && !cicsRefMod_;
      // START passes its data by FROM, to a task of its own: no COMMAREA.
      site.commarea =
          cicsCommarea_ && cicsKind_ != TransferKind::kStart && cicsKind_ != TransferKind::kRun;
      if (site.commarea && !cicsHanded_.empty()) site.handed.push_back(cicsHanded_);
    }
    if (stops) current().flow->stop();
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
                   equalsUpper(token.text, "RETURN") || equalsUpper(token.text, "START") ||
                   equalsUpper(token.text, "RUN"))) {
        cicsKind_ = equalsUpper(token.text, "LINK")     ? TransferKind::kLink
                    : equalsUpper(token.text, "XCTL")   ? TransferKind::kXctl
                    : equalsUpper(token.text, "RETURN") ? TransferKind::kReturn
                    : equalsUpper(token.text, "RUN")    ? TransferKind::kRun
                                                        : TransferKind::kStart;
        cicsAt_ = place(token);
        cicsState_ = 0;
        cicsDepth_ = 0;
        cicsCommarea_ = false;
        cicsHanding_ = 0;
        cicsHanded_.clear();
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
  // of RETURN, START and RUN.
  if (isPunct(token, '(')) {
    ++cicsDepth_;
    if (cicsState_ == 1 && cicsDepth_ == 1) cicsState_ = 2;
    if (cicsState_ == 3 && cicsDepth_ == 2) cicsSubscript_ = true;
    if (cicsHanding_ == 1 && cicsDepth_ == 1) cicsHanding_ = 2;
    return;
  }
  if (cicsHanding_ == 2) {
    if (word && kw == Kw::kNone) assignUpper(cicsHanded_, token.text);
    cicsHanding_ = 0;
  }
  if (cicsState_ == 3 && cicsDepth_ >= 2 && isPunct(token, ':')) cicsRefMod_ = true;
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
      cicsSubscript_ = false;
      cicsText_.assign(name.data(), name.size());
      cicsState_ = 3;
    } else if (word && kw == Kw::kNone) {
      cicsLiteral_ = false;
      cicsSubscript_ = false;
      cicsRefMod_ = false;
      cicsText_.assign(token.text.data(), token.text.size());
      cicsState_ = 3;
    }
    return;
  }
  if (cicsDepth_ == 0 && word && equalsUpper(token.text, "COMMAREA")) {
    cicsCommarea_ = true;
    cicsHanding_ = 1;
  }
  if (cicsState_ == 3) return;
  const bool transaction = cicsKind_ == TransferKind::kReturn ||
                           cicsKind_ == TransferKind::kStart || cicsKind_ == TransferKind::kRun;
  const bool option = transaction ? word && equalsUpper(token.text, "TRANSID") : kw == Kw::kProgram;
  cicsState_ = cicsDepth_ == 0 && option ? 1 : 0;
}

// ---- User-defined functions ----

// The REPOSITORY paragraph: FUNCTION name-1 [AS 'ext'] name-2 ... declares user-defined
// functions; FUNCTION name ... INTRINSIC and FUNCTION ALL INTRINSIC declare none. CLASS,
// PROGRAM, INTERFACE and PROPERTY entries are passed over, and the next paragraph of the
// ENVIRONMENT DIVISION ends it.
void Analyzer::Impl::feedRepository(const Token& token, Kw kw) {
  const bool word = token.kind == TokenKind::kWord;
  if (word && equalsUpper(token.text, "REPOSITORY")) {
    commitFunctions();
    repository_ = Repository::kParagraph;
    return;
  }
  if (repository_ == Repository::kNone) return;
  if (token.kind == TokenKind::kPeriod) {
    commitFunctions();
    repository_ = Repository::kParagraph;
    return;
  }
  if (expectAs_) {
    expectAs_ = false;
    if (token.kind == TokenKind::kLiteral && !functionNames_.empty()) {
      const std::string_view name = trimmed(token.text);
      functionNames_.back().second.assign(name.data(), name.size());
      return;
    }
  }
  if (!word) return;
  if (kw == Kw::kFunction) {
    commitFunctions();
    repository_ = Repository::kFunctions;
    return;
  }
  for (const char* other : {"CLASS", "PROGRAM", "INTERFACE", "PROPERTY"}) {
    if (equalsUpper(token.text, other)) {
      commitFunctions();
      repository_ = Repository::kSkip;
      return;
    }
  }
  for (const char* paragraph : {"SOURCE-COMPUTER", "OBJECT-COMPUTER", "SPECIAL-NAMES",
                                "INPUT-OUTPUT", "FILE-CONTROL", "I-O-CONTROL"}) {
    if (equalsUpper(token.text, paragraph)) {
      commitFunctions();
      repository_ = Repository::kNone;
      return;
    }
  }
  if (repository_ != Repository::kFunctions) return;
  if (equalsUpper(token.text, "INTRINSIC") || (kw == Kw::kAll && functionNames_.empty())) {
    functionNames_.clear();  // intrinsic functions: no dependency
    repository_ = Repository::kSkip;
    return;
  }
  if (kw == Kw::kAs) {
    expectAs_ = true;
    return;
  }
  functionNames_.emplace_back(std::string(token.text), std::string());
}

void Analyzer::Impl::commitFunctions() {
  expectAs_ = false;
  if (functionNames_.empty() || open_.empty()) {
    functionNames_.clear();
    return;
  }
  auto& declared = current().functions;
  for (auto& [name, external] : functionNames_) {
    std::string upper;
    assignUpper(upper, name);
    const auto added = declared.emplace(upper, external.empty() ? name : external);
    if (added.second) openFunctions_[std::move(upper)].push_back(open_.size() - 1);
  }
  functionNames_.clear();
}

// FUNCTION name of a function that the REPOSITORY of this unit, or of a unit that holds it,
// declares: a transfer to that function.
void Analyzer::Impl::feedInvocation(const Token& token, Kw kw) {
  if (token.kind != TokenKind::kWord) {
    invocation_ = false;
    return;
  }
  if (!invocation_) {
    if (kw == Kw::kFunction) {
      invocation_ = true;
      invocationAt_ = place(token);
    }
    return;
  }
  invocation_ = false;
  std::string upper;
  assignUpper(upper, token.text);
  const auto declaring = openFunctions_.find(upper);
  if (declaring == openFunctions_.end() || declaring->second.empty()) return;
  const auto& declared = units_[open_[declaring->second.back()]].functions;
  addSite(TransferKind::kFunction, true, declared.find(upper)->second, invocationAt_);
}

// ---- Data division ----

void Analyzer::Impl::feedData(const Token& token, Kw kw) {
  if (token.kind == TokenKind::kPeriod) {
    endEntry();
    return;
  }
  if (arg_ != Arg::kNone && takeArgument(token, kw)) return;
  const bool literal = token.kind == TokenKind::kLiteral;
  switch (dataPhase_) {
    case DataPhase::kEntryStart: {
      const int level =
          token.kind == TokenKind::kWord && kw == Kw::kNumber ? levelNumber(token.text) : 0;
      if (level == 0) {
        // A section header: LINKAGE SECTION until the next one.
        if (token.kind == TokenKind::kWord) linkage_ = equalsUpper(token.text, "LINKAGE");
        dataPhase_ = DataPhase::kSkip;
        return;
      }
      startEntry(level);
      entry_.at = place(token);
      entry_.linkage = linkage_;
      return;
    }
    case DataPhase::kSkip:
      return;
    case DataPhase::kAfterLevel:
      dataPhase_ = DataPhase::kClauses;
      if (token.kind == TokenKind::kWord && kw == Kw::kNone) {
        named_ = true;
        assignUpper(name_, token.text);
        entry_.name = keep(current(), name_);
        return;
      }
      if (token.kind == TokenKind::kWord) dataClause(token, kw);
      return;
    case DataPhase::kClauses:
      if (token.kind == TokenKind::kWord) dataClause(token, kw);
      return;
    case DataPhase::kValue:
    case DataPhase::kConstantValue:
      if (kw == Kw::kIsAre) return;
      if (dataPhase_ == DataPhase::kConstantValue && (kw == Kw::kGlobal || kw == Kw::kAs)) return;
      dataPhase_ = DataPhase::kValueAfter;
      ++valueCount_;
      if (level_ == 88 && !conditionDone_) {
        if (literal && !token.has(kHexLiteral)) {
          conditionValues_.emplace_back(trimmed(token.text));
        } else {
          conditionOpen_ = true;
        }
      }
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
        if (level_ == 88 && !conditionDone_) {
          if (token.has(kHexLiteral)) {
            conditionOpen_ = true;
          } else if (joinPending_ && !conditionValues_.empty()) {
            conditionValues_.back().append(token.text.data(), token.text.size());
          } else {
            conditionValues_.emplace_back(trimmed(token.text));
          }
        }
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
        // THRU, a number or a figurative constant: values not listed; any other word ends them.
        if (kw == Kw::kThru || kw == Kw::kNumber || kw == Kw::kFigurative) {
          conditionOpen_ = true;
        } else {
          conditionDone_ = true;
        }
        dataPhase_ = DataPhase::kClauses;
        dataClause(token, kw);
      }
      return;
  }
}

// The word or number after PIC, OCCURS, TO, REDEFINES, RENAMES or THRU; false when the token
// is no such argument and is read as a clause.
bool Analyzer::Impl::takeArgument(const Token& token, Kw kw) {
  const Arg arg = arg_;
  if (arg == Arg::kPicture) {
    // The picture string is its first token and those glued to it: X ( 08 ).
    if (!pictureStarted_) {
      if (kw == Kw::kIsAre) return true;
      pictureStarted_ = true;
      assignUpper(picture_, token.text);
      return true;
    }
    if (token.has(kCommaGlued)) picture_ += ',';
    if (token.has(kGlued) || token.has(kCommaGlued)) {
      const std::size_t size = picture_.size();
      picture_.resize(size + token.text.size());
      std::transform(token.text.begin(), token.text.end(), picture_.begin() + size, upperOf);
      return true;
    }
    entry_.picture = keep(current(), picture_);
    arg_ = Arg::kNone;
    return false;
  }
  arg_ = Arg::kNone;
  const bool number = token.kind == TokenKind::kWord && kw == Kw::kNumber;
  const bool name = token.kind == TokenKind::kWord && kw == Kw::kNone;
  switch (arg) {
    case Arg::kOccurs:
      if (number) entry_.maxOccurs = countOf(token.text);
      return number;
    case Arg::kOccursMax:
      // OCCURS n TO UNBOUNDED has no maximum.
      entry_.maxOccurs = number ? countOf(token.text) : 0;
      return number;
    case Arg::kRedefines:
    case Arg::kRenames:
    case Arg::kThru: {
      if (!name) return false;
      std::string upper;
      assignUpper(upper, token.text);
      const Span kept = keep(current(), upper);
      (arg == Arg::kRedefines ? entry_.redefines
       : arg == Arg::kRenames ? entry_.renames
                              : entry_.thru) = kept;
      return true;
    }
    case Arg::kNone:
    case Arg::kPicture:
      break;
  }
  return false;
}

void Analyzer::Impl::dataClause(const Token& token, Kw kw) {
  switch (kw) {
    case Kw::kPicture:
      arg_ = Arg::kPicture;
      pictureStarted_ = false;
      break;
    case Kw::kUsageWord:
      entry_.usage = usageOf(token.text);
      break;
    case Kw::kPointer:
      entry_.usage = Usage::kPointer;
      break;
    case Kw::kOtherVerb:
      if (equalsUpper(token.text, "DISPLAY")) entry_.usage = Usage::kDisplay;
      break;
    case Kw::kSeparate:
      entry_.signSeparate = true;
      break;
    case Kw::kOccurs:
      entry_.occurs = true;
      arg_ = Arg::kOccurs;
      break;
    case Kw::kTo:
      if (entry_.occurs) arg_ = Arg::kOccursMax;
      break;
    case Kw::kDepending:
      entry_.dependingOn = true;
      break;
    case Kw::kRedefines:
      arg_ = Arg::kRedefines;
      break;
    case Kw::kRenames:
      arg_ = Arg::kRenames;
      break;
    case Kw::kThru:
      if (level_ == 66) arg_ = Arg::kThru;
      break;
    case Kw::kValue:
      dataPhase_ = DataPhase::kValue;
      break;
    case Kw::kConstant:
      constant_ = true;
      dataPhase_ = DataPhase::kConstantValue;
      break;
    case Kw::kPointerUsage:
      pointer_ = true;
      entry_.usage = Usage::kPointer;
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
  conditionValues_.clear();
  conditionOpen_ = false;
  conditionDone_ = false;
  entry_ = Entry();
  entry_.level = static_cast<std::uint8_t>(level);
  arg_ = Arg::kNone;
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
  if (arg_ == Arg::kPicture && pictureStarted_) entry_.picture = keep(current(), picture_);
  arg_ = Arg::kNone;
  if (value_ == Source::kLiteral && valueCount_ == 1) {
    entry_.hasValue = true;
    entry_.value = keep(current(), valueLiteral_);
    entry_.valueAt = valueAt_;
  }
  current().entries.push_back(entry_);
  if (named_ && (entry_.linkage || files_[entry_.at.file] != path_)) {
    noteName(fieldNames_, name_);
    if (entry_.linkage) current().linkageNames.insert(name_);
  }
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
    ConditionValues& values = unit.conditionValues[lastOwner_];
    values.open = values.open || conditionOpen_ || conditionValues_.empty();
    if (values.values.size() < kMostNames) {
      values.values.insert(values.values.end(), conditionValues_.begin(), conditionValues_.end());
    }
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
  if (callSubscript_ != 0) noteCallSubscript(token);
  buildToken(token, kw);
  flowToken(token, kw);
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

// ---- Control flow ----
//
// Beside the statements, the flow reading tells the unit's Flow of paragraphs and sections
// (a name at the start of a sentence followed by a period or SECTION), of the constructs that
// steer control and of their ends. Assignments and transfers give their steps as they are
// read (markChanged, addFact, addSite).

void Analyzer::Impl::flowToken(const Token& token, Kw kw) {
  Flow* flow = current().flow.get();
  if (flow == nullptr) return;
  // A receiver read before this token is assigned before the step this token may make (the
  // statement reading would end it at this token too).
  if (pendingActive_ &&
      (token.kind == TokenKind::kPeriod ||
       (token.kind == TokenKind::kWord && parenDepth_ == 0 && kw != Kw::kNone && kw != Kw::kOf))) {
    flushReceiver();
  }
  FlowReading& f = flow_;
  if (f.labelPending) {
    f.labelPending = false;
    if (token.kind == TokenKind::kPeriod) {
      flow->label(f.label, false);
      f.sentenceStart = true;
      return;
    }
    if (kw == Kw::kSection) {
      flow->label(f.label, true);
      return;
    }
  }
  if (token.kind == TokenKind::kPeriod) {
    endFlowStatement(*flow);
    flow->period();
    f.reset();
    return;
  }
  if (token.kind != TokenKind::kWord || parenDepth_ > 0) return;
  if (!f.sentenceStart && f.perform == 0 && f.go == 0 && !f.exitPerform && !steersFlow(kw)) {
    // A data name or a word with no part in the flow, as most words: it ends only the phrase
    // words that wait for their next, and a verb the statement before.
    f.at = f.size = f.next = f.stop = f.exit = false;
    if (isVerb(kw)) {
      f.negated = false;
      f.performNode = Flow::kNoNode;
    }
    return;
  }
  const bool sentenceStart = f.sentenceStart;
  f.sentenceStart = false;
  if (sentenceStart && kw == Kw::kNone && f.perform == 0 && f.go == 0) {
    f.labelPending = true;
    assignUpper(f.label, token.text);
    return;
  }
  switch (f.perform) {
    case 1:
      if (kw == Kw::kNone) {
        assignUpper(f.target, token.text);
        f.thru.clear();
        f.perform = 2;
        return;
      }
      // PERFORM UNTIL, VARYING, n TIMES or a statement: inline, to END-PERFORM.
      f.perform = 0;
      flow->loopStart();
      break;
    case 2:
      if (kw == Kw::kThru || kw == Kw::kOf) {
        f.perform = kw == Kw::kThru ? 3 : 4;
        return;
      }
      if (kw == Kw::kTimes) {
        // PERFORM count TIMES: the name was the count.
        f.perform = 0;
        flow->loopStart();
        return;
      }
      endFlowStatement(*flow);
      break;
    case 3:
      if (kw == Kw::kNone) {
        assignUpper(f.thru, token.text);
        f.perform = 5;
        return;
      }
      endFlowStatement(*flow);
      break;
    case 5:
      if (kw == Kw::kOf) {
        f.perform = 6;
        return;
      }
      endFlowStatement(*flow);
      break;
    case 4:
    case 6:
      --f.perform;
      return;
    default:
      break;
  }
  switch (f.go) {
    case 1:
      if (kw == Kw::kTo) return;
      if (kw == Kw::kNone) {
        f.goTargets.clear();
        f.goTargets.emplace_back();
        assignUpper(f.goTargets.back(), token.text);
        f.go = 2;
        return;
      }
      endFlowStatement(*flow);
      break;
    case 2:
      if (kw == Kw::kNone) {
        f.goTargets.emplace_back();
        assignUpper(f.goTargets.back(), token.text);
        return;
      }
      if (kw == Kw::kOf) {
        f.go = 3;
        return;
      }
      if (kw == Kw::kDepending) {
        flow->goTo(f.goTargets, true);
        f.go = 0;
        return;
      }
      endFlowStatement(*flow);
      break;
    case 3:
      f.go = 2;
      return;
    default:
      break;
  }
  flowWord(*flow, token, kw);
}

void Analyzer::Impl::flowWord(Flow& flow, const Token& token, Kw kw) {
  FlowReading& f = flow_;
  const bool at = f.at;
  const bool size = f.size;
  const bool next = f.next;
  const bool stop = f.stop;
  const bool exit = f.exit;
  const bool exitPerform = f.exitPerform;
  f.at = f.size = f.next = f.stop = f.exit = f.exitPerform = false;
  if (exitPerform) flow.exitLoop(equalsUpper(token.text, "CYCLE"));
  if (isVerb(kw)) {
    f.negated = false;
    f.performNode = Flow::kNoNode;
  }
  const auto phrase = [&] {
    flow.phrase(f.negated);
    f.negated = false;
  };
  // Every word with a case here is one of steersFlow's: flowToken passes over the others.
  switch (kw) {
    case Kw::kPerform:
      if (exit) {
        f.exitPerform = true;
      } else {
        f.perform = 1;
      }
      return;
    case Kw::kEntry:
      flow.entry();
      return;
    case Kw::kIf:
      flow.ifStart();
      return;
    case Kw::kEvaluate:
      flow.evaluate();
      return;
    case Kw::kGo:
      f.go = 1;
      return;
    case Kw::kGoback:
      flow.stop();
      return;
    case Kw::kStop:
      f.stop = true;
      return;
    case Kw::kExit:
      f.exit = true;
      return;
    case Kw::kAlter:
      flow.cannotFollow("ALTER");
      return;
    case Kw::kProgram:
      if (exit) flow.stop();
      return;
    case Kw::kEnd:
      if (at) phrase();
      return;
    case Kw::kVarying:
    case Kw::kUntil:
    case Kw::kTimes:
      flow.performLoops(f.performNode);
      return;
    case Kw::kElse:
      flow.elseBranch();
      return;
    case Kw::kWhen:
      flow.when();
      return;
    case Kw::kEndIf:
      flow.endIf();
      return;
    case Kw::kEndEvaluate:
      flow.endEvaluate();
      return;
    case Kw::kEndPerform:
      flow.loopEnd();
      return;
    case Kw::kNext:
      f.next = true;
      return;
    case Kw::kSentence:
      if (next) flow.nextSentence();
      return;
    case Kw::kRun:
      if (stop) flow.stop();
      return;
    case Kw::kPhraseWord:
      phrase();
      return;
    case Kw::kError:
      if (size) phrase();
      return;
    case Kw::kEndOfPage:
      if (at) phrase();
      return;
    case Kw::kSize:
      f.size = true;
      return;
    case Kw::kNot:
      f.negated = true;
      return;
    case Kw::kAt:
      f.at = true;
      return;
    case Kw::kParagraph:
    case Kw::kSection:
      if (exit) flow.exitRange(kw == Kw::kSection);
      return;
    case Kw::kEndPhrase:
      flow.endPhrase();
      return;
    default:
      return;
  }
}

// The end of a PERFORM or GO TO whose names were being read.
void Analyzer::Impl::endFlowStatement(Flow& flow) {
  FlowReading& f = flow_;
  if (f.perform == 2 || f.perform == 3 || f.perform == 5) {
    f.performNode = flow.perform(f.target, f.thru);
  } else if (f.perform == 1) {
    flow.loopStart();
  }
  if (f.go == 2) {
    flow.goTo(f.goTargets, false);
  } else if (f.go == 1) {
    flow.cannotFollow("GO TO without a paragraph name");
  }
  if (f.exitPerform) flow.exitLoop(false);
  f.exitPerform = false;
  f.perform = 0;
  f.go = 0;
}

// CALL item ( subscript ): the site is of a table item; with a ':' it is part of one.
void Analyzer::Impl::noteCallSubscript(const Token& token) {
  if (callSubscript_ == 1) {
    callSubscript_ = isPunct(token, '(') && parenDepth_ == 0 ? 2 : 0;
    return;
  }
  if (isPunct(token, ':') && parenDepth_ == 1) {
    callSubscript_ = 0;
  } else if (isPunct(token, ')') && parenDepth_ == 1) {
    callSubscript_ = 0;
    if (!open_.empty() && !current().sites.empty()) current().sites.back().subscripted = true;
  }
}

void Analyzer::Impl::procedurePunct(const Token& token) {
  const char c = token.text.size() == 1 ? token.text[0] : '\0';
  switch (c) {
    case '(':
      if (parenDepth_ == 0 && phase_ == Phase::kList && pendingActive_) receiverSubscript_ = true;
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
      if (!hex && !name.empty() && addSite(TransferKind::kCall, true, name, statementAt_)) {
        callSite_ = current().sites.size();
      }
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
        markChanged(setTargets_[i].first);
        if (!hex && !name.empty()) {
          addFact(FactKind::kLiteral, setTargets_[i].first, name, statementAt_);
        }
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
          sourceNamed_ = true;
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
      if (kw == Kw::kNone) {
        if (addSite(TransferKind::kCall, false, token.text, statementAt_)) {
          callSite_ = current().sites.size();
        }
        callSubscript_ = 1;
      }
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
    receiverSubscript_ = false;
    receiverRef_ = RefReader();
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
        if (callSite_ != 0 && callSite_ <= current().sites.size()) {
          current().sites[callSite_ - 1].commarea = true;
        }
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
  callSite_ = 0;
  switch (kw) {
    case Kw::kMove:
      statementAt_ = place(token);
      phase_ = Phase::kMoveSource;
      source_ = Source::kNone;
      sourceStarted_ = false;
      sourceNamed_ = false;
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
    case Kw::kString:
      statementAt_ = place(token);
      stringParts_.clear();
      stringGroup_ = 0;
      stringDelimiting_ = stringSkipWord_ = stringItem_ = false;
      stringInto_ = stringReceived_ = stringBad_ = false;
      stringBuild_ = 0;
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
  callSubscript_ = 0;
  verb_ = Kw::kNone;
  phase_ = Phase::kIdle;
  parenDepth_ = 0;
  joinPending_ = false;
  setCount_ = 0;
}

void Analyzer::Impl::startList(List list) {
  receiverSubscript_ = false;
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
    case List::kMoveTo: {
      const std::uint32_t before = seq_;
      markChanged(pending_);
      if (moveCorresponding_) return;
      if (refMod_) {
        // MOVE x TO item(start:length) fills part of what the item held: a built name.
        if (!receiverRef_.refMod || receiverRef_.subscript || !receiverRef_.startKnown ||
            receiverRef_.start == 0) {
          return;
        }
        Build build;
        build.fill = true;
        build.receiver = pending_;
        build.ref = receiverRef_;
        build.before = before;
        build.at = statementAt_;
        BuildPart part;
        if (source_ == Source::kLiteral) {
          part.kind = BuildPart::Kind::kLiteral;
          part.text = sourceText_;
        } else if (source_ == Source::kItem) {
          part.kind = BuildPart::Kind::kItem;
          part.text = sourceText_;
        }
        build.parts.push_back(std::move(part));
        addBuild(std::move(build));
        return;
      }
      if (sourceNamed_ && !current().linkageNames.empty() &&
          current().linkageNames.count(sourceText_) != 0 && current().flow) {
        // MOVE DFHCOMMAREA(1:EIBCALEN) TO WS-AREA: the record now holds what the callers gave.
        Unit& unit = current();
        unit.receives.push_back({keep(unit, pending_), unit.flow->step(), seq_++});
        return;
      }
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
    }
    case List::kChanges: {
      const std::uint32_t before = seq_;
      markChanged(pending_);
      if (verb_ != Kw::kString || !stringInto_ || stringReceived_) return;
      stringReceived_ = true;
      if (receiverSubscript_ || stringParts_.empty()) return;
      // Parts no DELIMITED phrase ends are sent whole.
      delimitParts(BuildPart::Delimiter::kSize, {});
      Build build;
      build.receiver = pending_;
      if (stringBad_) {
        build.problem = "a STRING of more than " + std::to_string(kMostParts) + " parts";
      } else {
        build.parts = std::move(stringParts_);
      }
      stringParts_.clear();
      build.before = before;
      build.at = statementAt_;
      addBuild(std::move(build));
      stringBuild_ = current().builds.size();
      return;
    }
    case List::kUsing:
      if (byReference_) markChanged(pending_);
      if (callSite_ != 0 && callSite_ <= current().sites.size()) {
        current().sites[callSite_ - 1].handed.push_back(pending_);
      }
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

bool Analyzer::Impl::addSite(TransferKind kind, bool literal, std::string_view text,
                             const Place& at) {
  if (open_.empty() || division_ != Division::kProcedure) return false;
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
  if (!unit.siteKeys.insert(siteKey_).second) return false;
  if (unit.flow) {
    site.node = unit.flow->step();
    site.seq = seq_++;
  }
  unit.sites.push_back(std::move(site));
  return true;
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
  if (unit.flow) fact.node = unit.flow->step();
  noteName(factNames_, receiver);
  fact.partial = phase_ == Phase::kList && receiverSubscript_ && !refMod_;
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
  const bool valued = item != nullptr && !item->values.empty();
  if (valued) current().changed.insert(upper);
  // A change is kept for the flow only when it can stop a literal: of an item with a VALUE,
  // or one given a literal before. One before the first literal is left out, which can only
  // let a literal reach further. One occurrence of a table changed leaves the others.
  Flow* flow = current().flow.get();
  if (flow == nullptr || (phase_ == Phase::kList && receiverSubscript_ && !refMod_)) return;
  if (valued || mayBeNoted(factNames_, upper)) {
    current().kills.push_back({flow->step(), seq_++, nameHash(upper)});
  } else if (!current().linkageNames.empty() && mayBeNoted(fieldNames_, upper)) {
    // What callers give stops at any change; only a unit with a LINKAGE SECTION has any.
    current().fieldKills.push_back({flow->step(), seq_++, nameHash(upper)});
  }
}

// ---- Built names ----
//
// A STRING of literals and items INTO an item, and a MOVE to part of an item (a reference
// modification with a literal start), build a name at run time. Each is a fact of its
// receiver, kBuild, resolved once the flow is known and a transfer's values need it
// (resolveBuild): the parts' values are those that reach the statement.

void Analyzer::Impl::buildToken(const Token& token, Kw kw) {
  if (verb_ == Kw::kString) {
    if (!stringInto_) {
      stringToken(token, kw);
    } else if (kw == Kw::kPointer && parenDepth_ == 0) {
      // WITH POINTER puts the parts where the pointer says: what they build is not known.
      stringBad_ = true;
      if (stringBuild_ != 0) current().builds[stringBuild_ - 1].parts.clear();
    }
    return;
  }
  if (phase_ == Phase::kList && list_ == List::kMoveTo && pendingActive_) {
    readRef(receiverRef_, token);
  }
}

void Analyzer::Impl::readRef(RefReader& ref, const Token& token) const {
  if (isPunct(token, '(') && parenDepth_ == 0) {
    ref.open = true;
    ref.colon = ref.startSeen = ref.startKnown = ref.lengthSeen = ref.lengthKnown = false;
    return;
  }
  if (!ref.open) return;
  if (isPunct(token, ')') && parenDepth_ == 1) {
    ref.open = false;
    (ref.colon ? ref.refMod : ref.subscript) = true;
    return;
  }
  if (isPunct(token, ':') && parenDepth_ == 1) {
    ref.colon = true;
    return;
  }
  bool& seen = ref.colon ? ref.lengthSeen : ref.startSeen;
  bool& known = ref.colon ? ref.lengthKnown : ref.startKnown;
  std::uint64_t& value = ref.colon ? ref.length : ref.start;
  const bool digits = parenDepth_ == 1 && token.kind == TokenKind::kWord && !token.text.empty() &&
                      token.text.size() <= 9 &&
                      std::all_of(token.text.begin(), token.text.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  known = !seen && digits;
  if (known) value = countOf(token.text);
  seen = true;
}

void Analyzer::Impl::stringToken(const Token& token, Kw kw) {
  if (token.kind == TokenKind::kPunct || parenDepth_ > 0) {
    if (stringItem_ && !stringParts_.empty()) readRef(stringParts_.back().ref, token);
    return;
  }
  BuildPart part;
  if (token.kind == TokenKind::kLiteral) {
    stringItem_ = false;
    const bool hex = token.has(kHexLiteral);
    if (stringDelimiting_) {
      delimitParts(hex ? BuildPart::Delimiter::kUnknown : BuildPart::Delimiter::kLiteral,
                   token.text);
      return;
    }
    if (!hex) {
      part.kind = BuildPart::Kind::kLiteral;
      part.text.assign(token.text.data(), token.text.size());
    }
  } else {
    if (token.kind != TokenKind::kWord) return;
    if (stringSkipWord_) {
      stringSkipWord_ = false;
      return;
    }
    if (kw == Kw::kOf) {
      stringSkipWord_ = true;
      return;
    }
    stringItem_ = false;
    if (stringDelimiting_) {
      if (kw == Kw::kBy) return;
      const bool space = kw == Kw::kFigurative &&
                         (equalsUpper(token.text, "SPACE") || equalsUpper(token.text, "SPACES"));
      delimitParts(kw == Kw::kSize ? BuildPart::Delimiter::kSize
                   : space         ? BuildPart::Delimiter::kSpace
                                   : BuildPart::Delimiter::kUnknown,
                   {});
      return;
    }
    if (kw == Kw::kNone && equalsUpper(token.text, "DELIMITED")) {
      stringDelimiting_ = true;
      return;
    }
    if (kw == Kw::kInto) {
      stringInto_ = true;
      return;
    }
    if (kw == Kw::kNone) {
      part.kind = BuildPart::Kind::kItem;
      assignUpper(part.text, token.text);
      stringItem_ = true;
    } else if (kw == Kw::kNumber) {
      part.kind = BuildPart::Kind::kLiteral;
      part.text.assign(token.text.data(), token.text.size());
    } else if (kw == Kw::kFunction) {
      stringSkipWord_ = true;  // its name; what it returns is not known
    }
  }
  if (stringParts_.size() >= kMostParts) {
    stringItem_ = false;
    stringBad_ = true;
    return;
  }
  stringParts_.push_back(std::move(part));
}

void Analyzer::Impl::delimitParts(BuildPart::Delimiter delimiter, std::string_view text) {
  for (std::size_t i = stringGroup_; i < stringParts_.size(); ++i) {
    stringParts_[i].delimiter = delimiter;
    stringParts_[i].delimiterText.assign(text.data(), text.size());
  }
  stringGroup_ = stringParts_.size();
  stringDelimiting_ = false;
}

void Analyzer::Impl::addBuild(Build build) {
  Unit& unit = current();
  const auto index = static_cast<std::uint32_t>(unit.builds.size());
  const Place at = build.at;
  const std::string receiver = build.receiver;
  unit.builds.push_back(std::move(build));
  addFact(FactKind::kBuild, receiver, {}, at);
  unit.facts.back().build = index;
}

void Analyzer::Impl::buildWarning(const Place& at, std::string code, std::string message) {
  Diagnostic diagnostic;
  diagnostic.code = std::move(code);
  diagnostic.where = location(at);
  diagnostic.message = std::move(message);
  diagnostics_.push_back(std::move(diagnostic));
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
  std::vector<std::vector<FieldValue>> passes = commareaPasses(unit);
  std::vector<std::size_t> firstTransfer;
  firstTransfer.reserve(self.sites.size() + 1);
  for (const Site& site : self.sites) {
    firstTransfer.push_back(self.out.transfers.size());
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
        transfer.why = "the constant " + site.text + " has no literal that names a program";
      }
      self.out.transfers.push_back(std::move(transfer));
      continue;
    }
    const std::size_t candidates = reachingValues(unit, site, item, where, transfer);
    if (targets_.empty() && transfer.received) {
      transfer.why = "no program name that " + self.out.name + " gives " + site.text +
                     " reaches this statement, only what its callers store in the field " +
                     site.upper + " of " + transfer.received->copybook;
    }
    if (targets_.empty() && candidates > 0 && transfer.why.empty()) {
      transfer.why = "no program name that " + self.out.name + " gives " + site.text +
                     " reaches this statement";
    }

    if (targets_.empty() && problem_ != nullptr) {
      // Said where the statement is: a STRING of log text builds long names all the time.
      transfer.why = site.text + " is built by " + problem_->problem + " at line " +
                     std::to_string(problem_->at.line);
      buildWarning(site.at, "built-name", transfer.why + ": no program name");
    }
    if (targets_.empty()) {
      transfer.kind = call ? TransferKind::kDynamic : site.kind;
      transfer.target = site.text;
      transfer.resolved = false;
      if (transfer.why.empty()) {
        transfer.why =
            "no VALUE, MOVE or SET in " + self.out.name + " gives " + site.text + " a program name";
      }
      self.out.transfers.push_back(std::move(transfer));
      continue;
    }
    for (const Target& target : targets_) {
      Transfer each = transfer;
      each.kind = !call                           ? site.kind
                  : system_.contains(target.text) ? TransferKind::kSystem
                                                  : TransferKind::kDynamic;
      each.target.assign(target.text.data(), target.text.size());
      each.assignment = location(target.at);
      each.certainty = target.possible ? Certainty::kPossible : Certainty::kResolved;
      each.pattern.assign(target.pattern.data(), target.pattern.size());
      each.why.clear();
      self.out.transfers.push_back(std::move(each));
    }
  }
  firstTransfer.push_back(self.out.transfers.size());
  for (std::size_t i = 0; i < self.sites.size(); ++i) {
    if (!self.sites[i].commarea) continue;
    for (std::size_t t = firstTransfer[i]; t < firstTransfer[i + 1]; ++t) {
      Transfer& transfer = self.out.transfers[t];
      transfer.commarea = true;
      if (t + 1 < firstTransfer[i + 1]) {
        transfer.passes = passes[i];
      } else {
        transfer.passes = std::move(passes[i]);
      }
    }
  }
}

// The first entry of `upper` in the unit that is neither a condition nor a constant.
const Analyzer::Impl::Entry* Analyzer::Impl::fieldEntry(std::size_t unit, const std::string& upper,
                                                        std::size_t* index) {
  Unit& self = units_[unit];
  if (!self.entriesIndexed) {
    self.entriesIndexed = true;
    for (std::size_t e = 0; e < self.entries.size(); ++e) {
      const Entry& entry = self.entries[e];
      if (entry.name.size == 0 || entry.level == 88 || entry.level == 78) continue;
      self.entryOf.emplace(view(self, entry.name), e);
    }
  }
  const auto found = self.entryOf.find(upper);
  if (found == self.entryOf.end()) return nullptr;
  *index = found->second;
  return &self.entries[found->second];
}

// The copybook an entry at `at` comes from, upper case; empty for the source's own text.
std::string Analyzer::Impl::copybookOf(const Place& at) const {
  const std::string& file = at.file < files_.size() ? files_[at.file] : path_;
  if (file == path_) return {};
  std::string upper;
  assignUpper(upper, stemOf(file));
  return upper;
}

// The names of `entry` and of the groups that hold it, into `names`: each earlier entry of a
// lower level, up to its 01.
void Analyzer::Impl::recordOf(const Unit& unit, std::size_t entry,
                              std::vector<std::string_view>& names) {
  names.clear();
  int level = unit.entries[entry].level + 1;
  for (std::size_t e = entry + 1; e-- > 0 && level > 1;) {
    const Entry& at = unit.entries[e];
    const int here = at.level == 77 ? 1 : at.level;
    if (here >= 50 || here >= level) continue;
    level = here;
    if (at.name.size > 0) names.push_back(view(unit, at.name));
  }
}

// The field `upper` is, when what the unit's callers store in it may come in: a copybook field
// of the LINKAGE SECTION (`linkage`: from the start), or of a record that MOVEs of a LINKAGE
// item fill (those MOVEs in `at`).
std::optional<Field> Analyzer::Impl::receivedField(std::size_t unit, const std::string& upper,
                                                   bool& linkage,
                                                   std::vector<const Unit::Receive*>& at) {
  at.clear();
  linkage = false;
  // Only a unit with a LINKAGE SECTION receives anything.
  if (units_[unit].linkageNames.empty()) return std::nullopt;
  std::size_t entry = 0;
  const Entry* found = fieldEntry(unit, upper, &entry);
  if (found == nullptr) return std::nullopt;
  std::string copybook = copybookOf(found->at);
  if (copybook.empty()) return std::nullopt;
  linkage = found->linkage;
  if (!receivesAt(unit, entry, at) && !linkage) return std::nullopt;
  return Field{std::move(copybook), upper};
}

// The MOVEs of a LINKAGE item to `entry` or to a group that holds it, into `found`; whether
// there is one.
bool Analyzer::Impl::receivesAt(std::size_t unit, std::size_t entry,
                                std::vector<const Unit::Receive*>& found) {
  const Unit& self = units_[unit];
  if (self.receives.empty()) return false;
  std::vector<std::string_view> names;
  recordOf(self, entry, names);
  for (const Unit::Receive& receive : self.receives) {
    const std::string_view name = view(self, receive.receiver);
    if (std::find(names.begin(), names.end(), name) != names.end()) found.push_back(&receive);
  }
  return !found.empty();
}

namespace {

// A literal that may name a program or a transaction: one word of at most 30 characters.
bool namesLike(std::string_view literal) {
  if (literal.empty() || literal.size() > 30) return false;
  return std::all_of(literal.begin(), literal.end(), [](char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '@' || c == '#' ||
           c == '$';
  });
}

}  // namespace

// For each site of the unit that hands a COMMAREA to its target, the literals stored in the
// copybook fields of the items it hands over that reach it: each field given such a literal
// is followed through the flow once, for all the sites.
std::vector<std::vector<FieldValue>> Analyzer::Impl::commareaPasses(std::size_t unit) {
  Unit& self = units_[unit];
  std::vector<std::vector<FieldValue>> passes(self.sites.size());
  std::vector<std::size_t> handing;
  for (std::size_t i = 0; i < self.sites.size(); ++i) {
    const Site& site = self.sites[i];
    // A runtime routine reads its arguments; it passes nothing on.
    if (site.commarea && !(site.literal && system_.contains(site.text))) handing.push_back(i);
  }
  if (handing.empty()) return passes;
  // The names of the entries that the items handed over hold: only their literals are looked
  // at. The unit's text grows no more, so views into it hold.
  std::unordered_set<std::string_view> carried;
  std::unordered_map<std::string_view, std::vector<std::size_t>> sitesOf;  // by item handed
  for (const std::size_t i : handing) {
    for (const std::string& item : self.sites[i].handed) {
      std::vector<std::size_t>& sites = sitesOf[item];
      sites.push_back(i);
      if (sites.size() > 1) continue;  // its fields are known
      std::size_t e = 0;
      const Entry* found = fieldEntry(unit, item, &e);
      if (found == nullptr) continue;
      const int level = found->level == 77 ? 1 : found->level;
      carried.insert(view(self, found->name));
      for (++e; e < self.entries.size(); ++e) {
        const Entry& inside = self.entries[e];
        if (inside.level <= level || inside.level == 77) break;
        if (inside.name.size > 0 && inside.level < 50) carried.insert(view(self, inside.name));
      }
    }
  }
  if (carried.empty()) return passes;
  const bool followed = self.flow && self.flow->finish();
  // The changes of each item, found at once for each field followed.
  std::unordered_map<std::uint64_t, std::vector<const Unit::Kill*>> killsOf;
  for (const std::vector<Unit::Kill>* kills : {&self.kills, &self.fieldKills}) {
    for (const Unit::Kill& kill : *kills) killsOf[kill.hash].push_back(&kill);
  }
  std::vector<Flow::Mark> marks;
  std::vector<std::uint64_t> in;
  std::vector<const Fact*> defs;
  // The handing sites whose items hold the field of `entry`: only a record handed over carries
  // it to the target.
  std::vector<std::size_t> to;
  std::vector<std::string_view> record;
  const auto handedTo = [&](std::size_t entry) {
    to.clear();
    recordOf(self, entry, record);
    std::size_t lists = 0;
    for (const std::string_view item : record) {
      const auto found = sitesOf.find(item);
      if (found == sitesOf.end()) continue;
      to.insert(to.end(), found->second.begin(), found->second.end());
      ++lists;
    }
    // Each list is in site order already.
    if (lists > 1) {
      std::sort(to.begin(), to.end());
      to.erase(std::unique(to.begin(), to.end()), to.end());
    }
    return !to.empty();
  };
  // Past the flow's budget, or 64 values at a statement, the rest is left out: these values
  // only ever give possible targets.
  bool cut = false;
  constexpr std::size_t kMostPerSite = 64;
  const auto follow = [&](const std::string& name, const Place* valueAt, std::string_view value,
                          const std::string& copybook) {
    if (flowBudget_ == 0) {
      cut = true;
      return;
    }
    const std::uint64_t hash = nameHash(name);
    const auto width = static_cast<std::uint8_t>(std::min<std::size_t>(defs.size() + 1, 64));
    marks.clear();
    if (const auto found = killsOf.find(hash); found != killsOf.end()) {
      for (const Unit::Kill* kill : found->second) {
        marks.push_back({kill->node, kill->seq, true, false, 0, width, 0});
      }
    }
    for (std::size_t k = 0; k < defs.size(); ++k) {
      marks.push_back({defs[k]->node, defs[k]->seq, false, defs[k]->partial, 0, width,
                       static_cast<std::uint32_t>(k)});
    }
    std::sort(marks.begin(), marks.end(), [](const Flow::Mark& a, const Flow::Mark& b) {
      return a.node != b.node ? a.node < b.node : a.order < b.order;
    });
    // Where the flow is not followed, every value counts.
    const bool whole = followed && defs.size() < 63 &&
                       std::all_of(defs.begin(), defs.end(),
                                   [](const Fact* fact) { return fact->node != Flow::kNoNode; }) &&
                       self.flow->reachingAll(marks, 1, in, flowBudget_);
    if (followed && !whole) {
      cut = true;
      return;
    }
    for (const std::size_t i : to) {
      if (flowBudget_ == 0 || passes[i].size() >= kMostPerSite) {
        cut = true;
        if (flowBudget_ == 0) return;
        continue;
      }
      --flowBudget_;
      const Site& site = self.sites[i];
      std::uint64_t bits = ~std::uint64_t{0};
      if (whole && self.flow->reached(site.node)) {
        bits = Flow::reachingStep(in, marks, site.node, site.seq, 0, width);
      }
      if (valueAt != nullptr && (bits & 1) != 0) {
        passes[i].push_back({{copybook, name}, std::string(value), location(*valueAt)});
      }
      for (std::size_t k = 0; k < defs.size() && passes[i].size() < kMostPerSite; ++k) {
        if (((bits >> (k + 1)) & 1) == 0) continue;
        passes[i].push_back(
            {{copybook, name}, std::string(view(self, defs[k]->text)), location(defs[k]->at)});
      }
    }
  };
  std::string name;
  std::size_t entry = 0;
  // The facts are sorted by receiver: one run per field.
  for (std::size_t f = 0; f < self.facts.size();) {
    std::size_t end = f + 1;
    while (end < self.facts.size() &&
           view(self, self.facts[end].receiver) == view(self, self.facts[f].receiver)) {
      ++end;
    }
    name.assign(view(self, self.facts[f].receiver));
    if (carried.count(name) == 0) {
      f = end;
      continue;
    }
    const Entry* found = fieldEntry(unit, name, &entry);
    const std::string copybook = found != nullptr ? copybookOf(found->at) : std::string();
    defs.clear();
    if (!copybook.empty()) {
      for (std::size_t k = f; k < end; ++k) {
        if (namesLike(view(self, self.facts[k].text))) defs.push_back(&self.facts[k]);
      }
    }
    const bool value =
        found != nullptr && found->hasValue && namesLike(trimmed(view(self, found->value)));
    if ((!defs.empty() || value) && handedTo(entry)) {
      follow(name, value ? &found->valueAt : nullptr, trimmed(view(self, found->value)), copybook);
    }
    f = end;
  }
  // The copybook fields with a VALUE that nothing moves a literal to.
  defs.clear();
  for (const Entry& kept : self.entries) {
    if (!kept.hasValue || kept.name.size == 0 || kept.level == 88 || kept.level == 78) continue;
    const std::string_view literal = trimmed(view(self, kept.value));
    if (!namesLike(literal) || carried.count(view(self, kept.name)) == 0) continue;
    name.assign(view(self, kept.name));
    // One that facts change was followed with them.
    const auto moved = std::lower_bound(self.facts.begin(), self.facts.end(), name,
                                        [&self](const Fact& fact, const std::string& key) {
                                          return view(self, fact.receiver) < key;
                                        });
    if (moved != self.facts.end() && view(self, moved->receiver) == name) continue;
    const std::string copybook = copybookOf(kept.at);
    if (copybook.empty() || fieldEntry(unit, name, &entry) != &kept || !handedTo(entry)) continue;
    follow(name, &kept.valueAt, literal, copybook);
  }
  if (cut) {
    Diagnostic diagnostic;
    diagnostic.code = "commarea-values";
    diagnostic.where = location(self.programIdAt);
    diagnostic.message = "program " + self.out.name +
                         " stores more values in the fields it hands over than are followed (" +
                         std::to_string(kMostPerSite) +
                         " a statement, as far as the flow is followed): the rest give no target";
    diagnostics_.push_back(std::move(diagnostic));
  }
  for (std::vector<FieldValue>& values : passes) {
    std::sort(values.begin(), values.end(), [](const FieldValue& a, const FieldValue& b) {
      return std::tie(a.field.copybook, a.field.name, a.value, a.at.file, a.at.line) <
             std::tie(b.field.copybook, b.field.name, b.value, b.at.file, b.at.line);
    });
  }
  return passes;
}

// The values of the site's item that reach it, in targets_: a table's, the item's VALUEs and
// those of its facts; how many there were to choose from.
std::size_t Analyzer::Impl::reachingValues(std::size_t unit, const Site& site, const Item* item,
                                           std::size_t where, Transfer& transfer) {
  Unit& self = units_[unit];
  // The builds of the item in this unit first: they may ask for values of their own.
  constexpr int kDeepestBuild = 8;
  if (!self.builds.empty() && buildDepth_ < kDeepestBuild) {
    auto first = std::lower_bound(self.facts.begin(), self.facts.end(), site.upper,
                                  [&self](const Fact& fact, std::string_view key) {
                                    return view(self, fact.receiver) < key;
                                  });
    for (; first != self.facts.end() && view(self, first->receiver) == site.upper; ++first) {
      if (first->kind != FactKind::kBuild) continue;
      ++buildDepth_;
      resolveBuild(unit, self.builds[first->build]);
      --buildDepth_;
    }
  }
  targets_.clear();
  problem_ = nullptr;
  unknownReached_ = false;
  // A name with '?' or '*' is a pattern, and what it names is possible only; a longer text
  // or one with spaces is no name at all, and stays as it is.
  const auto add = [&](std::string_view target, const Place& at, bool possible,
                       std::string_view pattern, bool literal) {
    for (const Target& known : targets_) {
      if (known.text == target) return;
    }
    if (isNamePattern(target) && target.size() <= kLongestName &&
        target.find(' ') == std::string_view::npos) {
      possible = true;
      pattern = target;
    }
    targets_.push_back({target, at, possible, pattern, literal});
  };
  const bool table = site.subscripted && tableTargets(unit, site, transfer);
  gather(unit, site.upper, where, gathered_);
  // A copybook field that callers fill: from the start when it is of the LINKAGE SECTION,
  // from each MOVE of a LINKAGE item to its record otherwise.
  bool linkage = false;
  std::optional<Field> field = receivedField(unit, site.upper, linkage, receivedAt_);
  // The item's starting values (a VALUE, a table's VALUEs) count when a path from the
  // start reaches the site with no change between; a fact of this unit, when a path from it
  // does. Those of an enclosing unit are not followed.
  std::uint64_t bits = 0;
  const bool followed = reachOf(unit, site, field.has_value(), bits, transfer.note);
  const bool starts = !followed || (bits & 1) != 0;
  if (field) {
    bool received = linkage && starts;
    for (std::size_t j = 0; j < receivedAt_.size(); ++j) {
      if (!followed || ((bits >> (gathered_.size() + j + 1)) & 1) != 0) received = true;
    }
    if (received) transfer.received = std::move(field);
  }
  std::size_t candidates = 0;
  if (table) {
    candidates += tableFound_.size();
    for (std::size_t i = 0; i < tableFound_.size(); ++i) {
      if (starts || tableUnit_ != unit) add(tableFound_[i].text, tablePlaces_[i], false, {}, true);
    }
  }
  if (item != nullptr) {
    candidates += item->values.size();
    for (const Value& value : item->values) {
      if (starts || where != unit) add(value.literal, value.at, false, {}, true);
    }
  }
  candidates += gathered_.size();
  for (std::size_t k = 0; k < gathered_.size(); ++k) {
    const auto& [fact, holder] = gathered_[k];
    if (followed && holder == &self && ((bits >> (k + 1)) & 1) == 0) continue;
    if (fact->kind == FactKind::kLiteral) {
      add(view(*holder, fact->text), fact->at, false, {}, true);
    } else if (fact->kind == FactKind::kBuild) {
      unknownReached_ = true;
    } else if (fact->kind == FactKind::kNothing) {
      const Build& build = holder->builds[fact->build];
      if (problem_ == nullptr && !build.problem.empty()) problem_ = &build;
    } else if (fact->kind == FactKind::kChoices) {
      for (const BuiltName& built : holder->builds[fact->build].results) {
        if (built.names.empty()) add(built.pattern, fact->at, true, built.pattern, false);
        for (const std::string& name : built.names) {
          add(name, fact->at, built.possible,
              built.possible ? std::string_view(built.pattern) : std::string_view(), false);
        }
      }
    }
  }
  return candidates;
}

// Each built name of the unit, in the order written, as what its parts' values give: a fact
// of one literal, of the names and patterns it may be, or of nothing.
void Analyzer::Impl::indexBuilds(std::size_t unit) {
  Unit& self = units_[unit];
  for (std::size_t i = 0; i < self.facts.size(); ++i) {
    if (self.facts[i].kind == FactKind::kBuild) self.builds[self.facts[i].build].fact = i;
  }
}

void Analyzer::Impl::resolveBuild(std::size_t unit, Build& build) {
  if (build.state != Build::State::kWaiting) return;
  build.state = Build::State::kResolving;
  Unit& self = units_[unit];
  Fact& fact = self.facts[build.fact];
  bool tooLong = false;
  if (build.fill) {
    fillResults(unit, fact, build, tooLong);
  } else if (!build.parts.empty()) {
    std::vector<NamePiece> pieces;
    pieces.reserve(build.parts.size());
    for (const BuildPart& part : build.parts) pieces.push_back(pieceOf(unit, fact, build, part));
    BuiltName built;
    if (joinPieces(pieces, built, tooLong)) build.results.push_back(std::move(built));
  }
  if (tooLong && build.results.empty()) {
    build.problem = "a name longer than " + std::to_string(kLongestName) + " characters";
  }
  if (build.results.empty()) {
    fact.kind = FactKind::kNothing;
  } else if (build.results.size() == 1 && !build.results[0].possible) {
    fact.kind = FactKind::kLiteral;
    fact.text = keep(self, build.results[0].pattern);
  } else {
    fact.kind = FactKind::kChoices;
  }
  build.state = Build::State::kDone;
}

// The values an item may hold at a statement, in `out`: a constant's, those that reach it,
// and the VALUEs of its level 88s. False when some value that reaches it is not known.
bool Analyzer::Impl::knownValues(std::size_t unit, const std::string& upper, Flow::Node node,
                                 std::uint32_t before, std::vector<std::string>& out) {
  out.clear();
  std::size_t where = unit;
  const Item* item = findData(unit, upper, &where);
  if (item != nullptr && item->constant) {
    if (!item->constantLiteral.empty()) out.push_back(item->constantLiteral);
    return !out.empty();
  }
  Site query;
  query.node = node;
  query.seq = before;
  query.text = upper;
  query.upper = upper;
  Transfer scratch;
  reachingValues(unit, query, item, where, scratch);
  if (unknownReached_) return false;
  for (const Target& target : targets_) {
    if (isNamePattern(target.text)) return false;
    out.emplace_back(target.text);
  }
  for (std::optional<std::size_t> at = unit; at; at = units_[*at].out.parent) {
    const auto found = units_[*at].conditionValues.find(upper);
    if (found == units_[*at].conditionValues.end()) continue;
    if (!found->second.open) {
      for (const std::string& value : found->second.values) {
        if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
      }
    }
    break;
  }
  if (out.size() > kMostNames) out.clear();
  return !out.empty();
}

// Built names are read no further than this into an item: past it they are too long anyway.
constexpr std::uint64_t kLongestField = 4096;

// The size of an item of that name, from the layout; 0 when not known.
std::uint64_t Analyzer::Impl::itemSize(std::size_t unit, const std::string& upper) {
  for (std::optional<std::size_t> at = unit; at; at = units_[*at].out.parent) {
    LaidOut& laid = laidOut(*at);
    if (!laid.named) {
      laid.named = true;
      for (std::size_t e = 0; e < laid.entries.size(); ++e) {
        if (laid.layout.items[e].storage && !laid.entries[e].name.empty()) {
          laid.byName.emplace(laid.entries[e].name, e);
        }
      }
    }
    const auto found = laid.byName.find(upper);
    if (found != laid.byName.end()) return laid.layout.items[found->second].size;
  }
  return 0;
}

// One sending part of a STRING: what it puts in the name, as far as its values are known.
NamePiece Analyzer::Impl::pieceOf(std::size_t unit, const Fact& fact, const Build& build,
                                  const BuildPart& part) {
  // What the DELIMITED phrase sends of `text`; false when that is not known.
  const auto sent = [&part](std::string& text) {
    switch (part.delimiter) {
      case BuildPart::Delimiter::kSize:
        return true;
      case BuildPart::Delimiter::kSpace:
        text.erase(std::min(text.find(' '), text.size()));
        return true;
      case BuildPart::Delimiter::kLiteral:
        if (!part.delimiterText.empty()) {
          text.erase(std::min(text.find(part.delimiterText), text.size()));
        }
        return true;
      case BuildPart::Delimiter::kUnknown:
        break;
    }
    return false;
  };
  NamePiece piece;
  piece.unknown = "*";
  if (part.kind == BuildPart::Kind::kLiteral) {
    std::string text = part.text;
    if (sent(text)) piece.choices.push_back(std::move(text));
    return piece;
  }
  if (part.kind != BuildPart::Kind::kItem) return piece;
  const RefReader& ref = part.ref;
  const std::uint64_t size = std::min(itemSize(unit, part.text), kLongestField);
  std::uint64_t width = size;
  bool placed = true;  // where the part starts in the item is known
  if (ref.refMod) {
    placed = ref.startKnown && ref.start >= 1 && ref.start <= kLongestField;
    width = ref.lengthKnown                            ? std::min(ref.length, kLongestField)
            : placed && size != 0 && ref.start <= size ? size - ref.start + 1
                                                       : 0;
  }
  std::vector<std::string> values;
  if (placed && !ref.subscript && knownValues(unit, part.text, fact.node, build.before, values)) {
    piece.exact = false;
    piece.certain = false;
    for (const std::string& value : values) {
      std::string text = size != 0 ? fitted(value, size) : value;
      if (ref.refMod) {
        const std::size_t from = ref.start - 1;
        text = from < text.size() ? text.substr(from) : std::string();
        if (width != 0) text = fitted(text, width);
      }
      if (!sent(text)) break;
      if (std::find(piece.choices.begin(), piece.choices.end(), text) == piece.choices.end()) {
        piece.choices.push_back(std::move(text));
      }
    }
    if (!piece.choices.empty()) return piece;
  }
  piece.choices.clear();
  if (part.delimiter == BuildPart::Delimiter::kSize && width != 0) {
    piece.unknown.assign(std::min<std::uint64_t>(width, kLongestName + 1), '?');
  }
  return piece;
}

// MOVE source TO receiver(start:length): each value of the receiver that reaches the MOVE,
// its places from `start` on taken by the source's.
void Analyzer::Impl::fillResults(std::size_t unit, const Fact& fact, Build& build, bool& tooLong) {
  const RefReader& ref = build.ref;
  if (ref.start > kLongestField) return;
  std::size_t where = unit;
  const Item* item = findData(unit, build.receiver, &where);
  Site query;
  query.node = fact.node;
  query.seq = build.before;
  query.text = build.receiver;
  query.upper = build.receiver;
  Transfer scratch;
  reachingValues(unit, query, item, where, scratch);
  // No value reaches to fill: the name is not known, and no pattern of it would say much.
  std::vector<std::pair<std::string, bool>> bases;  // the value, and whether it is possible
  for (const Target& target : targets_) {
    if (bases.size() == 16) break;
    if (target.text.find('*') == std::string_view::npos) {
      // A template's '?'s are what the MOVE fills: only a base that may not be there is not sure.
      bases.emplace_back(target.text, target.possible && !target.literal);
    }
  }
  if (bases.empty()) return;
  const std::uint64_t size = std::min(itemSize(unit, build.receiver), kLongestField);
  const std::uint64_t length = ref.lengthKnown     ? std::min(ref.length, kLongestField)
                               : size >= ref.start ? size - ref.start + 1
                                                   : 0;
  if (length == 0) return;
  const BuildPart& part = build.parts.front();
  NamePiece filled;
  if (part.kind == BuildPart::Kind::kLiteral) {
    filled.choices.push_back(fitted(part.text, length));
  } else {
    std::vector<std::string> values;
    if (part.kind == BuildPart::Kind::kItem &&
        knownValues(unit, part.text, fact.node, build.before, values)) {
      filled.exact = false;
      filled.certain = false;
      for (const std::string& value : values) filled.choices.push_back(fitted(value, length));
    }
    filled.unknown.assign(std::min<std::uint64_t>(length, kLongestName + 1), '?');
  }
  const std::size_t from = ref.start - 1;
  for (const auto& [base, possible] : bases) {
    const std::string whole = fitted(base, std::max<std::uint64_t>(size, from + length));
    NamePiece head;
    head.choices.push_back(whole.substr(0, from));
    head.certain = !possible;
    NamePiece tail;
    tail.choices.push_back(whole.substr(from + length));
    tail.certain = !possible;
    BuiltName built;
    if (joinPieces({head, filled, tail}, built, tooLong)) build.results.push_back(std::move(built));
  }
}

// Follows the unit's flow back from the site: what reaches it of the facts in gathered_ (by
// their index) and of the start. False when the flow is not followed, with `note` saying why
// when it cannot be.
bool Analyzer::Impl::reachOf(std::size_t unit, const Site& site, bool field, std::uint64_t& bits,
                             std::string& note) {
  Unit& self = units_[unit];
  if (!self.flow || site.node == Flow::kNoNode) return false;
  if (!self.flow->finish()) {
    note = "flow not followed: " + self.flow->broken();
    return false;
  }
  // A statement no path leads to keeps every value.
  if (!self.flow->reached(site.node)) return false;
  if (gathered_.size() + receivedAt_.size() >= 63) {
    note = "flow not followed: " + site.text + " is given too many values";
    return false;
  }
  // The marks and what reaches each node are the same for every site of one item.
  const std::uint64_t hash = nameHash(site.upper);
  const bool own = std::any_of(gathered_.begin(), gathered_.end(),
                               [&](const auto& fact) { return fact.second == &self; });
  const auto changes = [hash](const std::vector<Unit::Kill>& kills) {
    return std::any_of(kills.begin(), kills.end(),
                       [hash](const Unit::Kill& kill) { return kill.hash == hash; });
  };
  if (!own && receivedAt_.empty() && !changes(self.kills) && !(field && changes(self.fieldKills))) {
    // Nothing changes the item: its starting value reaches every statement a path leads to.
    bits = 1;
    return true;
  }
  auto found = flowStates_.find(hash);
  if (found == flowStates_.end() && !followed_) {
    followItems(unit);
    found = flowStates_.find(hash);
  }
  // An item no site transfers through, that a built name takes a part from: followed alone.
  if (found == flowStates_.end()) found = followItem(unit, hash);
  if (!found->second.whole) {
    note = "flow not followed: the program is too large to follow";
    return false;
  }
  const FlowState& state = found->second;
  bits = Flow::reachingStep(flowIns_[state.batch], state.marks, site.node, site.seq, state.base,
                            state.width);
  return true;
}

// The facts that give the item `upper` a literal, of the unit and those that enclose it up to
// `where` (the holder of its data), in source order.
void Analyzer::Impl::gather(std::size_t unit, std::string_view upper, std::size_t where,
                            Gathered& out) const {
  out.clear();
  for (std::optional<std::size_t> at = unit; at; at = units_[*at].out.parent) {
    const Unit& holder = units_[*at];
    auto first = std::lower_bound(holder.facts.begin(), holder.facts.end(), upper,
                                  [&holder](const Fact& fact, std::string_view key) {
                                    return view(holder, fact.receiver) < key;
                                  });
    for (; first != holder.facts.end() && view(holder, first->receiver) == upper; ++first) {
      out.emplace_back(&*first, &holder);
    }
    if (*at == where) break;
  }
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.first->seq < b.first->seq; });
}

// What reaches each node, for every item a site of the unit transfers through that reachOf
// follows: one pass over the flow for as many items as 64 bits hold, where one pass an item
// cost as many passes as the unit had such items.
void Analyzer::Impl::followItems(std::size_t unit) {
  followed_ = true;
  Unit& self = units_[unit];
  std::vector<std::uint64_t> order;  // the items' hashes, in the order of their first site
  for (const Site& site : self.sites) {
    if (site.literal || site.node == Flow::kNoNode) continue;
    const std::uint64_t hash = nameHash(site.upper);
    if (flowStates_.count(hash) != 0) continue;
    std::size_t where = unit;
    const Item* item = findData(unit, site.upper, &where);
    if (item != nullptr && item->constant) continue;
    gather(unit, site.upper, where, gatheredFlow_);
    bool linkage = false;
    const bool field = receivedField(unit, site.upper, linkage, receivedFlow_).has_value();
    if (gatheredFlow_.size() + receivedFlow_.size() >= 63) continue;
    FlowState state = definitionMarks(self, gatheredFlow_);
    state.field = field;
    state.width = static_cast<std::uint8_t>(gatheredFlow_.size() + receivedFlow_.size() + 1);
    for (std::size_t j = 0; j < receivedFlow_.size(); ++j) {
      Flow::Mark mark;
      mark.node = receivedFlow_[j]->node;
      mark.order = receivedFlow_[j]->seq;
      mark.def = static_cast<std::uint32_t>(gatheredFlow_.size() + j);
      state.marks.push_back(mark);
    }
    flowStates_.emplace(hash, std::move(state));
    order.push_back(hash);
  }
  for (const std::vector<Unit::Kill>* kills : {&self.kills, &self.fieldKills}) {
    for (const Unit::Kill& kill : *kills) {
      const auto found = flowStates_.find(kill.hash);
      if (found == flowStates_.end() || (kills == &self.fieldKills && !found->second.field)) {
        continue;
      }
      Flow::Mark mark;
      mark.node = kill.node;
      mark.order = kill.seq;
      mark.kill = true;
      found->second.marks.push_back(mark);
    }
  }
  const auto byStep = [](const Flow::Mark& a, const Flow::Mark& b) {
    return a.node != b.node ? a.node < b.node : a.order < b.order;
  };
  std::size_t batches = 0;
  std::size_t first = 0;
  while (first < order.size()) {
    // The items of one pass, their bits side by side.
    std::size_t last = first;
    unsigned base = 0;
    std::uint64_t starts = 0;
    batchMarks_.clear();
    for (; last < order.size(); ++last) {
      FlowState& state = flowStates_[order[last]];
      if (base + state.width > 64) break;
      state.base = static_cast<std::uint8_t>(base);
      state.batch = batches;
      for (Flow::Mark& mark : state.marks) {
        mark.base = state.base;
        mark.width = state.width;
      }
      std::sort(state.marks.begin(), state.marks.end(), byStep);
      batchMarks_.insert(batchMarks_.end(), state.marks.begin(), state.marks.end());
      starts |= std::uint64_t{1} << base;
      base += state.width;
    }
    std::sort(batchMarks_.begin(), batchMarks_.end(), byStep);
    if (flowIns_.size() <= batches) flowIns_.emplace_back();
    const bool whole = self.flow->reachingAll(batchMarks_, starts, flowIns_[batches], flowBudget_);
    for (std::size_t i = first; i < last; ++i) flowStates_[order[i]].whole = whole;
    ++batches;
    first = last;
  }
  flowBatches_ = batches;
}

// The flow state of one item, its marks those of its facts in `self`, definition k the fact
// gathered[k]; its kills are to be added.
Analyzer::Impl::FlowState Analyzer::Impl::definitionMarks(const Unit& self,
                                                          const Gathered& gathered) {
  FlowState state;
  state.width = static_cast<std::uint8_t>(gathered.size() + 1);
  for (std::size_t k = 0; k < gathered.size(); ++k) {
    const Fact& fact = *gathered[k].first;
    if (gathered[k].second != &self || fact.node == Flow::kNoNode) continue;
    Flow::Mark mark;
    mark.node = fact.node;
    mark.order = fact.seq;
    mark.partial = fact.partial;
    mark.def = static_cast<std::uint32_t>(k);
    state.marks.push_back(mark);
  }
  return state;
}

// One item on its own, that followItems did not take: an item no site transfers through,
// whose values a built name asks for. Its facts are those of gathered_.
std::unordered_map<std::uint64_t, Analyzer::Impl::FlowState>::iterator Analyzer::Impl::followItem(
    std::size_t unit, std::uint64_t hash) {
  Unit& self = units_[unit];
  FlowState state = definitionMarks(self, gathered_);
  for (const Unit::Kill& kill : self.kills) {
    if (kill.hash != hash) continue;
    Flow::Mark mark;
    mark.node = kill.node;
    mark.order = kill.seq;
    mark.kill = true;
    state.marks.push_back(mark);
  }
  for (Flow::Mark& mark : state.marks) mark.width = state.width;
  std::sort(state.marks.begin(), state.marks.end(), [](const Flow::Mark& a, const Flow::Mark& b) {
    return a.node != b.node ? a.node < b.node : a.order < b.order;
  });
  state.batch = flowBatches_++;
  if (flowIns_.size() <= state.batch) flowIns_.emplace_back();
  state.whole = self.flow->reachingAll(state.marks, 1, flowIns_[state.batch], flowBudget_);
  return flowStates_.emplace(hash, std::move(state)).first;
}

Analyzer::Impl::LaidOut& Analyzer::Impl::laidOut(std::size_t unit) {
  Unit& self = units_[unit];
  if (self.laid) return *self.laid;
  self.laid = std::make_unique<LaidOut>();
  std::vector<DataEntry>& entries = self.laid->entries;
  entries.reserve(self.entries.size());
  for (const Entry& kept : self.entries) {
    DataEntry entry;
    entry.level = kept.level;
    entry.name = view(self, kept.name);
    entry.picture = view(self, kept.picture);
    entry.usage = kept.usage;
    entry.signSeparate = kept.signSeparate;
    entry.occurs = kept.occurs;
    entry.maxOccurs = kept.maxOccurs;
    entry.dependingOn = kept.dependingOn;
    entry.redefines = view(self, kept.redefines);
    entry.renames = view(self, kept.renames);
    entry.renamesThru = view(self, kept.thru);
    entry.hasValue = kept.hasValue;
    entry.value = view(self, kept.value);
    entries.push_back(std::move(entry));
  }
  self.laid->layout = layOut(entries);
  layoutProblems(unit, self.laid->layout.problems);
  return *self.laid;
}

void Analyzer::Impl::layoutProblems(std::size_t unit, const std::vector<LayoutProblem>& problems) {
  const Unit& self = units_[unit];
  for (const LayoutProblem& problem : problems) {
    Diagnostic diagnostic;
    diagnostic.code = "data-layout";
    diagnostic.where = location(self.entries[problem.entry].at);
    const std::string& name = self.laid->entries[problem.entry].name;
    diagnostic.message = (name.empty() ? std::string("FILLER") : name) + ": " + problem.message;
    diagnostics_.push_back(std::move(diagnostic));
  }
}

// The values a table's VALUEs put at the site's item, in tableFound_; false when the item is
// no item of a table. The transfer is told of the table, or why it gives no name.
bool Analyzer::Impl::tableTargets(std::size_t unit, const Site& site, Transfer& transfer) {
  for (std::optional<std::size_t> at = unit; at; at = units_[*at].out.parent) {
    const LaidOut& laid = laidOut(*at);
    std::size_t item = ItemLayout::kNone;
    for (std::size_t e = 0; e < laid.entries.size(); ++e) {
      if (laid.layout.items[e].storage && laid.entries[e].name == site.upper) {
        item = e;
        break;
      }
    }
    if (item == ItemLayout::kNone) continue;
    const std::size_t table = outermostTable(laid.layout, item);
    if (table == ItemLayout::kNone) return false;
    std::vector<LayoutProblem> problems;
    tableFound_ = tableValues(laid.entries, laid.layout, item, problems);
    layoutProblems(*at, problems);
    tablePlaces_.clear();
    tableUnit_ = *at;
    for (const TableValue& value : tableFound_) {
      tablePlaces_.push_back(units_[*at].entries[value.entry].valueAt);
    }
    const Place& tableAt = units_[*at].entries[table].at;
    const std::string where =
        std::string(stemOf(location(tableAt).file)) + ":" + std::to_string(tableAt.line);
    if (tableFound_.empty()) {
      transfer.why =
          "no VALUE of the table at " + where + " puts a program name where " + site.text + " lies";
      return false;
    }
    transfer.table = where;
    return true;
  }
  return false;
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
  for (std::size_t i = 0; i < units_.size(); ++i) {
    flowBudget_ = std::size_t{1} << 22;
    flowStates_.clear();
    followed_ = false;
    flowBatches_ = 0;
    indexBuilds(i);
    resolveSites(i);
  }
  if (keepData_) {
    for (std::size_t i = 0; i < units_.size(); ++i) {
      LaidOut& laid = laidOut(i);
      units_[i].out.data = std::move(laid.entries);
      units_[i].out.layout = std::move(laid.layout);
    }
  }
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

void Analyzer::keepData(bool keep) { impl_->keepData(keep); }

std::vector<ProgramUnit> Analyzer::finish() { return impl_->finish(); }

SourceResult scanSource(std::string bytes, const std::string& path, const ScanOptions& options,
                        CopybookCache& cache) {
  SourceResult result;
  std::shared_ptr<const LexedFile> lexed = lexFile(std::move(bytes), path, options.format);
  appendLexerDiagnostics(*lexed, result.diagnostics);
  Expander expander(lexed, cache, options.expand, result.diagnostics);
  Analyzer analyzer(path, options.system, result.diagnostics,
                    [&expander] { expander.startProgram(); });
  analyzer.keepData(options.keepData);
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
