#ifndef QUORVEL_PLATFORM_FIXED_TEXT_H
#define QUORVEL_PLATFORM_FIXED_TEXT_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvel {

// A fixed-width, space-padded text field. Every field of the tool's data is one of these:
// assigning cuts to the width and pads with spaces, comparison pads the shorter side with
// spaces, and the trailing spaces can be trimmed off for display or for a file name.
template <std::size_t N>
class Text {
 public:
  static constexpr std::size_t kWidth = N;

  Text() { chars_.fill(' '); }
  explicit Text(std::string_view text) { assign(text); }

  // Left-justifies `text`, cuts it to N characters and pads it with spaces.
  void assign(std::string_view text) {
    const std::size_t kept = std::min(text.size(), N);
    std::copy_n(text.data(), kept, chars_.data());
    std::fill(chars_.begin() + kept, chars_.end(), ' ');
  }
  Text& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  template <std::size_t M>
  void assign(const Text<M>& other) {
    assign(other.view());
  }

  void clear() { chars_.fill(' '); }

  char& operator[](std::size_t index) { return chars_[index]; }
  char operator[](std::size_t index) const { return chars_[index]; }
  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }
  static constexpr std::size_t size() { return N; }

  // All N characters, padding included.
  std::string_view view() const { return std::string_view(chars_.data(), N); }

  // The text without its trailing spaces.
  std::string_view trimmed() const {
    std::size_t length = N;
    while (length > 0 && chars_[length - 1] == ' ') --length;
    return std::string_view(chars_.data(), length);
  }

  // The characters before the first space (all N when there is none).
  std::string_view upToFirstSpace() const {
    const std::string_view all = view();
    return all.substr(0, std::min(all.find(' '), N));
  }

  bool isBlank() const { return trimmed().empty(); }

  // Equal when equal once the shorter side is padded with spaces; no case folding.
  bool equalsPadded(std::string_view other) const { return comparePadded(view(), other) == 0; }
  template <std::size_t M>
  bool operator==(const Text<M>& other) const {
    return compare(other) == 0;
  }
  template <std::size_t M>
  bool operator!=(const Text<M>& other) const {
    return !(*this == other);
  }
  bool operator==(std::string_view other) const { return equalsPadded(other); }
  bool operator!=(std::string_view other) const { return !equalsPadded(other); }

  // Orders by unsigned character code, the shorter side padded with spaces.
  template <std::size_t M>
  bool operator<(const Text<M>& other) const {
    return compare(other) < 0;
  }

  // Negative, zero or positive as this field orders before, with or after `other`.
  template <std::size_t M>
  int compare(const Text<M>& other) const {
    if constexpr (M == N) {
      return orderBytes(chars_.data(), other.data());  // same width: no padding to add
    } else {
      return comparePadded(view(), other.view());
    }
  }

  // Negative, zero or positive as `left` orders before, with or after `right`.
  static int comparePadded(std::string_view left, std::string_view right) {
    const std::size_t common = std::min(left.size(), right.size());
    // memcmp compares as unsigned char.
    const int order = common == 0 ? 0 : std::memcmp(left.data(), right.data(), common);
    if (order != 0) return order < 0 ? -1 : 1;
    // The longer side goes on against the shorter side's padding.
    const std::string_view rest = left.size() > common ? left.substr(common) : right.substr(common);
    const int sign = left.size() > common ? 1 : -1;
    for (const char c : rest) {
      if (c != ' ') return static_cast<unsigned char>(c) > ' ' ? sign : -sign;
    }
    return 0;
  }

 private:
  // -1, 0 or 1 as the N bytes at `left` order before, with or after those at `right`, by
  // unsigned character code. Names are compared in the report's inner loops, so this goes
  // eight bytes at a time where it can.
  static int orderBytes(const char* left, const char* right) {
    std::size_t i = 0;
    if constexpr (N >= 8) {
      for (; i + 8 <= N; i += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, left + i, 8);
        std::memcpy(&b, right + i, 8);
        if (a != b) break;
      }
    }
    for (; i < N; ++i) {
      const auto a = static_cast<unsigned char>(left[i]);
      const auto b = static_cast<unsigned char>(right[i]);
      if (a != b) return a < b ? -1 : 1;
    }
    return 0;
  }

  std::array<char, N> chars_;
};

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_FIXED_TEXT_H
