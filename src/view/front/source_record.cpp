#include "view/front/source_record.h"

#include <type_traits>
#include <unordered_map>
#include <utility>

namespace quorvel::view {

namespace {

// Every field of every struct a record holds, once: the writer and the reader both walk these
// lists, so that a field added to the facts is added here and nowhere else.
template <class V>
void fields(V& v, ReportInfo& x) {
  v(x.path), v(x.date), v(x.programs), v(x.columns), v(x.tagJump);
}
template <class V>
void fields(V& v, Site& x) {
  v(x.file), v(x.line), v(x.column), v(x.length), v(x.via), v(x.step), v(x.assignmentFile),
      v(x.assignmentLine), v(x.copiedAtFile), v(x.copiedAtLine), v(x.certainty);
}
template <class V>
void fields(V& v, ProgramFact& x) {
  v(x.name), v(x.source), v(x.line), v(x.report), v(x.row), v(x.entries), v(x.where), v(x.function);
}
template <class V>
void fields(V& v, NodeFact& x) {
  v(x.kind), v(x.name), v(x.file), v(x.line), v(x.group), v(x.where);
}
template <class V>
void fields(V& v, DefinitionFact& x) {
  v(x.name), v(x.group), v(x.file), v(x.line);
}
template <class V>
void fields(V& v, FieldName& x) {
  v(x.copybook), v(x.field);
}
template <class V>
void fields(V& v, FieldValueFact& x) {
  v(x.field), v(x.value), v(x.file), v(x.line);
}
template <class V>
void fields(V& v, CommareaFact& x) {
  v(x.handsOver), v(x.values), v(x.received);
}
template <class V>
void fields(V& v, CallFact& x) {
  v(x.caller), v(x.callerNode), v(x.callee), v(x.calleeKind), v(x.kind), v(x.dataName),
      v(x.pattern), v(x.count), v(x.atLeast), v(x.line), v(x.sites), v(x.certainty),
      v(x.commarea);
}
template <class V>
void fields(V& v, Facts& x) {
  v(x.reports), v(x.sources), v(x.jclMembers), v(x.csdFiles), v(x.programs), v(x.nodes),
      v(x.definitions), v(x.calls), v(x.columns), v(x.filesRead);
}
// The scan's own result is emptied before a source is recorded: it is not kept.
template <class V>
void fields(V& v, ScannedSource& x) {
  v(x.path), v(x.read), v(x.error), v(x.facts), v(x.warnings), v(x.programs), v(x.hash);
}
template <class V>
void fields(V& v, FileStamp& x) {
  v(x.size), v(x.mtime), v(x.hash);
}
template <class V>
void fields(V& v, CopyLookup& x) {
  v(x.member), v(x.library), v(x.expanding), v(x.path), v(x.warning);
}
template <class V>
void fields(V& v, SourceRecord& x) {
  v(x.source), v(x.stamp), v(x.lookups), v(x.copybooks);
}

// Strings shorter than this are written out each time: a number would save nothing.
constexpr std::size_t kShortest = 4;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

// Numbers as LEB128 varints (signed ones zigzagged), strings and lists by their length first.
class Writer {
 public:
  template <class T>
  void operator()(const T& x) {
    if constexpr (std::is_same_v<T, bool>) {
      out_.push_back(x ? '\1' : '\0');
    } else if constexpr (std::is_enum_v<T>) {
      number(static_cast<std::uint64_t>(x));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      const auto value = static_cast<std::uint64_t>(x);
      number(x < 0 ? ~(value << 1) : value << 1);
    } else if constexpr (std::is_integral_v<T>) {
      number(x);
    } else if constexpr (std::is_same_v<T, std::string>) {
      // A string met before in the record (a site's file, above all) is its number in the
      // order of first use: twice the number plus one; a new one twice its length, then its
      // bytes.
      if (x.size() >= kShortest) {
        const auto [known, added] = strings_.emplace(x, strings_.size());
        if (!added) {
          number(2 * known->second + 1);
          return;
        }
      }
      number(2 * x.size());
      out_.append(x);
    } else if constexpr (IsOptional<T>::value) {
      (*this)(x.has_value());
      if (x) (*this)(*x);
    } else if constexpr (IsVector<T>::value) {
      number(x.size());
      for (const auto& each : x) (*this)(each);
    } else if constexpr (IsPair<T>::value) {
      (*this)(x.first), (*this)(x.second);
    } else {
      // Walking the fields only reads them.
      fields(*this, const_cast<T&>(x));
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void number(std::uint64_t value) {
    while (value >= 0x80) {
      out_.push_back(static_cast<char>(value | 0x80));
      value >>= 7;
    }
    out_.push_back(static_cast<char>(value));
  }

  std::string out_;
  std::unordered_map<std::string, std::size_t> strings_;
};

// The reader stops at the first byte that does not fit, and says so by ok().
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <class T>
  void operator()(T& x) {
    if (!ok_) return;
    if constexpr (std::is_same_v<T, bool>) {
      const std::uint64_t value = number();
      ok_ = ok_ && value <= 1;
      x = value == 1;
    } else if constexpr (std::is_enum_v<T>) {
      x = static_cast<T>(number());
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      const std::uint64_t value = number();
      x = static_cast<T>((value & 1) != 0 ? ~(value >> 1) : value >> 1);
    } else if constexpr (std::is_integral_v<T>) {
      x = static_cast<T>(number());
    } else if constexpr (std::is_same_v<T, std::string>) {
      const std::uint64_t code = number();
      if ((code & 1) != 0) {
        if (code / 2 >= strings_.size()) {
          ok_ = false;
          return;
        }
        x.assign(strings_[code / 2]);
        return;
      }
      const std::uint64_t size = code / 2;
      if (size > bytes_.size() - at_) {
        ok_ = false;
        return;
      }
      x.assign(bytes_.data() + at_, size);
      at_ += size;
      if (size >= kShortest) strings_.push_back(std::string_view(bytes_.data() + at_ - size, size));
    } else if constexpr (IsOptional<T>::value) {
      bool present = false;
      (*this)(present);
      x.reset();
      if (present) (*this)(x.emplace());
    } else if constexpr (IsVector<T>::value) {
      // Each element takes a byte at least: a length past the rest is no record.
      const std::uint64_t size = number();
      if (size > bytes_.size() - at_) {
        ok_ = false;
        return;
      }
      x.clear();
      x.resize(size);
      for (auto& each : x) (*this)(each);
    } else if constexpr (IsPair<T>::value) {
      (*this)(x.first), (*this)(x.second);
    } else {
      fields(*this, x);
    }
  }

  bool done() const { return ok_ && at_ == bytes_.size(); }

 private:
  std::uint64_t number() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= bytes_.size()) break;
      const auto byte = static_cast<unsigned char>(bytes_[at_++]);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    ok_ = false;
    return 0;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
  std::vector<std::string_view> strings_;  // into bytes_, in the order the writer numbered them
};

}  // namespace

std::string encodeRecord(const SourceRecord& record) {
  Writer writer;
  writer(kRecordVersion);
  writer(record);
  return writer.take();
}

std::optional<SourceRecord> decodeRecord(std::string_view bytes) {
  Reader reader(bytes);
  unsigned version = 0;
  reader(version);
  if (version != kRecordVersion) return std::nullopt;
  SourceRecord record;
  reader(record);
  if (!reader.done()) return std::nullopt;
  return record;
}

}  // namespace quorvel::view
