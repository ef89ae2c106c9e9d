/*
 * Works out where each COBOL data entry lies in storage, then which texts the VALUE clauses give
 * to an item of a table. layOut takes the entries once in text order, with a stack of open groups:
 * an offset is set when an entry is opened, a size when it is closed. Its items run parallel to
 * the entries, so one index serves both. tableValues needs that finished layout and the same
 * entries: it paints the VALUEs into an image of the outermost table, then reads the item back
 * from its occurrences.
 */
#include "cobol/layout.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace quorvel::cobol {
namespace {

constexpr std::uint64_t kLimit = std::uint64_t{1} << 40;
// The bytes of one table that are pictured for its values: a table of names is far smaller.
constexpr std::uint64_t kMaxImage = std::uint64_t{1} << 20;
constexpr std::size_t kNone = ItemLayout::kNone;

// Divides before it multiplies, so the test itself cannot overflow: for a = 2^30 and b = 2^11,
// kLimit / a is 2^10, b is above it, and the result is kLimit. `cut` is set but never cleared, so
// one flag can gather several calls.
std::uint64_t capped(std::uint64_t a, std::uint64_t b, bool& cut) {
  if (a != 0 && b > kLimit / a) {
    cut = true;
    return kLimit;
  }
  const std::uint64_t product = a * b;
  if (product > kLimit) {
    cut = true;
    return kLimit;
  }
  return product;
}

std::uint64_t cappedSum(std::uint64_t a, std::uint64_t b, bool& cut) {
  // `a` is tested first because kLimit - a would wrap round for a larger one. A sum of exactly
  // kLimit is not cut.
  if (a > kLimit || b > kLimit - a) {
    cut = true;
    return kLimit;
  }
  return a + b;
}

struct Picture {
  std::uint64_t positions = 0;  // character positions of DISPLAY storage
  std::uint64_t national = 0;   // positions of two bytes each: N, G, U
  std::uint64_t digits = 0;     // 9s
  bool sign = false;
};

// Each character counts once when met, and a repeat in parentheses adds the rest. S9(5)V99 sets
// the sign, counts 1 + 4 digits, nothing for V, then 2 more: 7 digits and 7 positions.
Picture readPicture(std::string_view text, bool& cut) {
  Picture picture;
  char last = '\0';
  const auto count = [&](char c, std::uint64_t n) {
    switch (c) {
      case 'S':
        picture.sign = true;
        break;
      case 'V':
      case 'P':
        break;
      case '9':
        picture.digits = cappedSum(picture.digits, n, cut);
        picture.positions = cappedSum(picture.positions, n, cut);
        break;
      case 'N':
      case 'G':
      case 'U':
        picture.national = cappedSum(picture.national, n, cut);
        break;
      default:
        // Any other character, an editing one such as Z or a comma included, takes one position.
        picture.positions = cappedSum(picture.positions, n, cut);
        break;
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      std::uint64_t n = 0;
      for (++i; i < text.size() && text[i] != ')'; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
          n = std::min<std::uint64_t>(n * 10 + (text[i] - '0'), kLimit);
      }
      // X(n) is n Xs: one was counted already.
      if (last != '\0' && n > 0) count(last, n - 1);
      continue;
    }
    // Folded to upper case, so that s9(4) counts as S9(4) does. It is kept for a repeat count that
    // may follow.
    last = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    count(last, 1);
  }
  return picture;
}

// Storage goes by the digits of the picture, not by its positions: S9(9) takes 4 bytes, S9(10)
// takes 8.
std::uint64_t binaryBytes(std::uint64_t digits) {
  if (digits <= 4) return 2;
  if (digits <= 9) return 4;
  if (digits <= 18) return 8;
  return 16;
}

std::uint64_t elementarySize(const DataEntry& entry, Usage usage, bool& cut) {
  // These usages have a fixed size, so their picture is not read.
  switch (usage) {
    case Usage::kFloat4:
      return 4;
    case Usage::kFloat8:
    case Usage::kPointer:
      return 8;
    case Usage::kIndex:
      return 4;
    default:
      break;
  }
  const Picture picture = readPicture(entry.picture, cut);
  switch (usage) {
    case Usage::kBinary:
      return binaryBytes(picture.digits);
    case Usage::kPacked:
      // Two digits a byte, with a half byte for the sign: 5 digits take 3 bytes, and so do 4, with
      // a half byte to spare.
      return picture.digits / 2 + 1;
    case Usage::kNational:
      return capped(cappedSum(picture.positions, picture.national, cut), 2, cut);
    default: {
      std::uint64_t size = cappedSum(picture.positions, capped(picture.national, 2, cut), cut);
      // Without SIGN SEPARATE the sign shares a byte with a digit: S9(4) takes 4 bytes, and 5 with
      // it.
      if (picture.sign && entry.signSeparate) size = cappedSum(size, 1, cut);
      return size;
    }
  }
}

struct Open {
  std::size_t entry;
  int level;
  std::uint64_t cursor;  // the next free byte of the group
  bool children;
  Usage usage;  // in force for its elementary items
};

// The entry named `name` among entries [from, to) whose parent is `parent`, the last one.
std::size_t findBack(const std::vector<DataEntry>& entries, const Layout& layout, std::size_t from,
                     std::size_t to, std::string_view name, std::size_t parent, bool anyParent) {
  // Walks backward, so of several entries with the name the nearest before `to` is found. Entries
  // without storage, such as level 88, are passed over.
  for (std::size_t i = to; i-- > from;) {
    if (entries[i].name == name && layout.items[i].storage &&
        (anyParent || layout.items[i].parent == parent)) {
      return i;
    }
  }
  return kNone;
}

// The dimensions of the tables that hold `item`, outermost first: (bytes per occurrence,
// occurrences).
std::vector<std::pair<std::uint64_t, std::uint64_t>> dimensions(const Layout& layout,
                                                                std::size_t item) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (std::size_t at = item; at != kNone; at = layout.items[at].parent) {
    if (layout.items[at].occurs > 1)
      out.emplace_back(layout.items[at].size, layout.items[at].occurs);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Calls `each` with the offset of every occurrence of `item`, the first `budget` of them;
// false when there were more.
template <typename Each>
bool forEachOccurrence(const Layout& layout, std::size_t item, std::size_t budget, Each each) {
  const auto dims = dimensions(layout, item);
  std::vector<std::uint64_t> index(dims.size(), 0);
  // Counts like an odometer, the innermost index fastest. With dimensions (20, 3) and (4, 5) the
  // offsets grow by 0, 4, 8, 12, 16, then 20. An item in no table has no index and gets one call.
  for (std::size_t done = 0;; ++done) {
    if (done == budget) return false;
    std::uint64_t offset = layout.items[item].offset;
    for (std::size_t d = 0; d < dims.size(); ++d) offset += index[d] * dims[d].first;
    each(offset);
    std::size_t d = dims.size();
    while (d > 0 && ++index[d - 1] == dims[d - 1].second) index[--d] = 0;
    // Every index has wrapped round to 0: all occurrences are done. This comes before the next
    // budget test, so a count equal to the budget still gives true.
    if (d == 0) return true;
  }
}

}  // namespace

Layout layOut(const std::vector<DataEntry>& entries) {
  Layout out;
  out.items.resize(entries.size());
  std::vector<Open> open;
  std::size_t recordStart = 0;  // the entry of the last 01 or 77
  std::size_t owner = kNone;    // the last entry with storage, for level 88
  const auto problem = [&](std::size_t entry, std::string message) {
    out.problems.push_back({entry, std::move(message)});
  };
  // Closes the innermost entry. Its size is that of one occurrence, while the group around it
  // moves on past all of them. The maximum matters for REDEFINES: after an X(10) at 0, an X(4)
  // redefining it ends at 4, and the cursor must stay at 10.
  const auto close = [&] {
    const Open done = open.back();
    open.pop_back();
    ItemLayout& item = out.items[done.entry];
    bool cut = false;
    item.size = done.children ? done.cursor - item.offset
                              : elementarySize(entries[done.entry], done.usage, cut);
    const std::uint64_t end = cappedSum(item.offset, capped(item.size, item.occurs, cut), cut);
    if (cut) problem(done.entry, "its size is past 2^40 bytes: taken as that");
    if (!open.empty()) open.back().cursor = std::max(open.back().cursor, end);
  };
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const DataEntry& entry = entries[e];
    ItemLayout& item = out.items[e];
    const int level = entry.level;
    // Handled before anything is closed: a condition name may stand between the items of a group,
    // which must stay open.
    if (level == 88) {
      if (owner != kNone) item.record = out.items[owner].record;
      continue;
    }
    // These levels end the record. RENAMES needs that done first, as it reads sizes that are set
    // only on closing.
    if (level == 78 || level == 66 || level == 1 || level == 77) {
      while (!open.empty()) close();
    }
    if (level == 78 || level < 1 || level > 77) continue;
    if (level == 66) {
      const std::size_t first = findBack(entries, out, recordStart, e, entry.renames, kNone, true);
      const std::size_t last = entry.renamesThru.empty() ? first
                                                         : findBack(entries, out, recordStart, e,
                                                                    entry.renamesThru, kNone, true);
      if (first == kNone || last == kNone) {
        problem(e, "RENAMES names no item of the record before it");
        continue;
      }
      const ItemLayout& a = out.items[first];
      const ItemLayout& b = out.items[last];
      item.storage = true;
      item.record = a.record;
      item.offset = a.offset;
      // From the first item's start to the further of the two ends: 3 bytes at 2 THRU 2 bytes at 8
      // give 10 - 2 = 8. The maximum keeps the difference from going below zero when the THRU item
      // ends earlier.
      item.size = std::max(a.offset + a.size * a.occurs, b.offset + b.size * b.occurs) - a.offset;
      owner = e;
      continue;
    }
    while (!open.empty() && open.back().level >= level) close();
    item.storage = true;
    owner = e;
    Usage usage = entry.usage;
    // With no group open the entry starts a record, whatever its level number.
    if (open.empty()) {
      recordStart = e;
      item.record = e;
      if (!entry.redefines.empty()) {
        const std::size_t base = findBack(entries, out, 0, e, entry.redefines, kNone, false);
        if (base != kNone) {
          // Takes the base's record, not the base itself, so a chain of redefinitions shares one
          // record and tableValues sees the VALUEs of them all.
          item.record = out.items[base].record;
        } else {
          problem(e, "REDEFINES names no record before it");
        }
      }
      if (usage == Usage::kInherit) usage = Usage::kDisplay;
    } else {
      Open& parent = open.back();
      // From here on the parent's size comes from its cursor, no longer from a picture.
      parent.children = true;
      item.parent = parent.entry;
      item.record = out.items[parent.entry].record;
      item.offset = parent.cursor;
      if (!entry.redefines.empty()) {
        const std::size_t base =
            findBack(entries, out, parent.entry + 1, e, entry.redefines, parent.entry, false);
        if (base != kNone) {
          // Only the offset goes back; the group's cursor is left alone until this item closes.
          item.offset = out.items[base].offset;
        } else {
          problem(e, "REDEFINES names no item of its group before it");
        }
      }
      if (usage == Usage::kInherit) usage = parent.usage;
    }
    if (entry.occurs) {
      if (entry.maxOccurs == 0) {
        problem(e, "OCCURS with no maximum: taken as one occurrence");
      } else {
        item.occurs = std::min(entry.maxOccurs, kLimit);
      }
    }
    // The cursor starts at the entry's own offset, since offsets count from the start of the
    // record, not of the group.
    open.push_back({e, level == 77 ? 1 : level, item.offset, false, usage});
  }
  while (!open.empty()) close();
  return out;
}

std::size_t outermostTable(const Layout& layout, std::size_t item) {
  std::size_t found = kNone;
  // Each table met on the way up replaces the one before, so the last kept is the outermost. It
  // may be `item` itself.
  for (std::size_t at = item; at != kNone; at = layout.items[at].parent) {
    if (layout.items[at].occurs > 1) found = at;
  }
  return found;
}

// Gives the distinct texts of `item`, without trailing blanks, each with the entry that gave it.
// For an X(6) VALUE "JANFEB" redefined by an X(3) OCCURS 2, the image is those 6 bytes and the
// result JAN and FEB, both from the X(6) entry.
std::vector<TableValue> tableValues(const std::vector<DataEntry>& entries, const Layout& layout,
                                    std::size_t item, std::vector<LayoutProblem>& problems,
                                    std::size_t maxOccurrences) {
  std::vector<TableValue> out;
  if (item >= layout.items.size() || !layout.items[item].storage) return out;
  const std::size_t table = outermostTable(layout, item);
  if (table == kNone) return out;
  const ItemLayout& outer = layout.items[table];
  const std::uint64_t low = outer.offset;
  std::uint64_t high = outer.offset + outer.size * outer.occurs;
  if (high - low > kMaxImage) {
    problems.push_back({item, "the table is larger than " + std::to_string(kMaxImage) +
                                  " bytes: only its first bytes are read for values"});
    high = low + kMaxImage;
  }
  // The bytes of the table as the VALUEs leave them, and which entry put each there (0: none).
  std::string bytes(static_cast<std::size_t>(high - low), ' ');
  std::vector<std::uint32_t> given(bytes.size(), 0);
  const std::size_t record = layout.items[item].record;
  bool cutShort = false;
  // In text order, so where two VALUEs share bytes the later one stays. Offsets compare only
  // within one record, hence the test of it.
  for (std::size_t v = 0; v < entries.size(); ++v) {
    const ItemLayout& at = layout.items[v];
    if (!entries[v].hasValue || !at.storage || at.record != record || entries[v].level == 66) {
      continue;
    }
    const std::string& value = entries[v].value;
    const bool all = forEachOccurrence(layout, v, maxOccurrences, [&](std::uint64_t offset) {
      // Only the bytes inside the table: an item may be far larger.
      const std::uint64_t from = std::max(offset, low);
      // An item wholly outside the table gives `to` no greater than `from`, and nothing is
      // written.
      const std::uint64_t to = std::min(offset + at.size, high);
      for (std::uint64_t place = from; place < to; ++place) {
        const std::uint64_t i = place - offset;
        // A short VALUE is filled up with blanks, and one longer than the item is cut by its size.
        bytes[place - low] = i < value.size() ? value[i] : ' ';
        given[place - low] = static_cast<std::uint32_t>(v + 1);
      }
    });
    if (!all) cutShort = true;
  }
  const std::uint64_t size = layout.items[item].size;
  std::unordered_set<std::string> seen;
  const bool all = forEachOccurrence(layout, item, maxOccurrences, [&](std::uint64_t offset) {
    // Leaves out an occurrence that the limit on the image cuts through or drops.
    if (offset < low || offset + size > high || size == 0) return;
    const std::size_t from = offset - low;
    for (std::size_t i = from; i < from + size; ++i) {
      // One byte that no VALUE gave drops the whole occurrence: its blank is only the image's
      // filling, not text of the program.
      if (given[i] == 0) return;
    }
    std::string_view text(bytes.data() + from, size);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return;
    if (!seen.insert(std::string(text)).second) return;
    // `given` holds the index plus one. Where several entries gave parts of the text, the one that
    // gave its first byte is named.
    out.push_back({std::string(text), given[from] - std::size_t{1}});
  });
  if (!all || cutShort) {
    problems.push_back({item, "the table has more than " + std::to_string(maxOccurrences) +
                                  " occurrences: only the first are read for values"});
  }
  return out;
}

}  // namespace quorvel::cobol
