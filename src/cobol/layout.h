#ifndef QUORVEL_COBOL_LAYOUT_H
#define QUORVEL_COBOL_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where each data item lies in storage: its offset and size from its PICTURE and USAGE, as a
// compiler with the mainframe's sizes lays it out (binary items of 1-4 digits take 2 bytes,
// 5-9 take 4 and 10-18 take 8; a pointer takes 8, as on a 64-bit target). And what the VALUEs
// of a record put at each occurrence of a table item.
namespace quorvel::cobol {

enum class Usage : std::uint8_t {
  kInherit,  // none written: the group's, else DISPLAY
  kDisplay,
  kNational,
  kBinary,  // COMP, BINARY, COMP-4, COMP-5
  kPacked,  // COMP-3, PACKED-DECIMAL
  kFloat4,  // COMP-1
  kFloat8,  // COMP-2
  kPointer,
  kIndex,
};

// One data description entry as written.
struct DataEntry {
  int level = 0;        // 1-49, 66, 77, 78 or 88
  std::string name;     // upper case; empty for FILLER or no name
  std::string picture;  // upper case, as written: "S9(4)V99"
  Usage usage = Usage::kInherit;
  bool signSeparate = false;
  bool occurs = false;
  std::uint64_t maxOccurs = 0;  // with `occurs`: the count, or the TO maximum; 0 when none
  bool dependingOn = false;
  std::string redefines;  // upper case
  std::string renames;    // level 66: the first item renamed, and the last (empty: the first)
  std::string renamesThru;
  bool hasValue = false;  // an alphanumeric literal VALUE, in `value` as written
  std::string value;
};

struct ItemLayout {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  bool storage = false;        // false for levels 78 and 88, and what could not be laid out
  std::size_t record = kNone;  // the 01/77 entry whose storage this lies in
  std::size_t parent = kNone;  // the group that holds it
  std::uint64_t offset = 0;    // bytes from its record's start, of its first occurrence
  std::uint64_t size = 0;      // of one occurrence
  std::uint64_t occurs = 1;    // its own OCCURS count (the maximum); 1 with none
};

// Something of the entries that had to be guessed, said of entry `entry`.
struct LayoutProblem {
  std::size_t entry = 0;
  std::string message;
};

struct Layout {
  std::vector<ItemLayout> items;  // one per entry, in their order
  std::vector<LayoutProblem> problems;
};

// Lays out one program's entries, in the order written. Sizes past 2^40 bytes are cut there,
// with a problem.
Layout layOut(const std::vector<DataEntry>& entries);

// A value found at one occurrence of a table item.
struct TableValue {
  std::string text;       // trailing spaces dropped
  std::size_t entry = 0;  // the entry whose VALUE gave its first byte
};

// The non-blank values that the alphanumeric VALUEs of `item`'s record (and of the records
// redefining it) put at `item` in each occurrence of the tables that hold it, in the order
// of the occurrences, each once. An occurrence that a VALUE does not wholly cover gives
// nothing. Only the first `maxOccurrences` occurrences are read, with a problem.
std::vector<TableValue> tableValues(const std::vector<DataEntry>& entries, const Layout& layout,
                                    std::size_t item, std::vector<LayoutProblem>& problems,
                                    std::size_t maxOccurrences = 4096);

// The entry of the outermost OCCURS that holds `item` (itself, perhaps), or kNone.
std::size_t outermostTable(const Layout& layout, std::size_t item);

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_LAYOUT_H
