#include "view/model/names.h"

namespace quorvel::view {

namespace {

// The length of the UTF-8 character at `text[i]`, with its value in `value`; 0 when the bytes
// there are not one (a stray byte, an overlong form, a surrogate, a value beyond U+10FFFF, or
// a character cut by the end of `text`, which `cut` then tells).
std::size_t utf8CharAt(std::string_view text, std::size_t i, unsigned& value, bool* cut = nullptr) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (cut != nullptr) *cut = false;
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  std::size_t more = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    value = lead & 0x07;
  } else {
    return 0;
  }
  std::size_t k = 1;
  for (; k <= more && i + k < text.size(); ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (k <= more) {
    // The bytes so far begin a character; the text ends before its last.
    if (cut != nullptr) *cut = true;
    return 0;
  }
  const unsigned least[] = {0, 0x80, 0x800, 0x10000};
  if (value < least[more] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  return more + 1;
}

// The length of the longest prefix of `text` that is UTF-8; `cut` tells whether the rest is
// the beginning of a character that the end of `text` cut.
std::size_t utf8Prefix(std::string_view text, bool& cut) {
  std::size_t i = 0;
  cut = false;
  unsigned value = 0;
  while (i < text.size()) {
    const std::size_t length = utf8CharAt(text, i, value, &cut);
    if (length == 0) return i;
    i += length;
  }
  return i;
}

bool isValidUtf8(std::string_view text) {
  bool cut = false;
  return utf8Prefix(text, cut) == text.size();
}

}  // namespace

std::string nameKey(std::string_view name) {
  const std::size_t end = name.find_last_not_of(' ');
  std::string key(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string latin1ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

std::string pathToUtf8(std::string_view path) {
  return isValidUtf8(path) ? std::string(path) : latin1ToUtf8(path);
}

std::string nameToUtf8(std::string_view name) { return pathToUtf8(name); }

std::string reportNameToUtf8(std::string_view name, std::size_t width) {
  bool cut = false;
  const std::size_t valid = utf8Prefix(name, cut);
  if (valid == name.size()) return std::string(name);
  if (cut && name.size() == width) return std::string(name.substr(0, valid));
  return latin1ToUtf8(name);
}

std::string visible(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  const auto escape = [&](unsigned value) {
    shown += "\\x";
    shown += kHex[(value >> 4) & 0xF];
    shown += kHex[value & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      shown += text[i++];
      continue;
    }
    unsigned value = 0;
    const std::size_t length = utf8CharAt(text, i, value);
    if (length == 0) {
      // A byte of other text: Latin-1, where 0x80 to 0x9F are the C1 controls.
      if (byte <= 0x9F) {
        escape(byte);
      } else {
        shown += text[i];
      }
      ++i;
    } else if (value <= 0x9F) {
      escape(value);
      i += length;
    } else {
      shown.append(text, i, length);
      i += length;
    }
  }
  return shown;
}

std::string abbreviated(std::string_view text, std::size_t longest) {
  if (text.size() <= longest) return std::string(text);
  return std::string(text.substr(0, 16)) + "... (" + std::to_string(text.size()) + " characters)";
}

}  // namespace quorvel::view
