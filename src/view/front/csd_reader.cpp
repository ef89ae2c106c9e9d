#include "view/front/csd_reader.h"

#include <algorithm>
#include <iterator>

#include "view/model/names.h"

namespace quorvel::view::csd {

namespace {

// DFHCSDUP reads columns 1 to 72 of its input records.
constexpr std::size_t kColumns = 72;
constexpr std::size_t kCardColumns = 80;
// A transaction is named by 1 to 4 characters; a program or a group by 1 to 8.
constexpr std::size_t kLongestTransaction = 4;
constexpr std::size_t kLongestName = 8;

char upperOf(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string toUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperOf(c);
  return out;
}

// Whether `word` (upper case) is `full` or an abbreviation of it of at least `least`
// characters.
bool abbreviates(std::string_view word, std::string_view full, std::size_t least) {
  return word.size() >= least && word.size() <= full.size() && full.substr(0, word.size()) == word;
}

struct Verb {
  const char* name;
  std::size_t least;
};
constexpr Verb kVerbs[] = {{"ADD", 3},        {"ALTER", 3},  {"APPEND", 3},  {"CHECK", 3},
                           {"COPY", 3},       {"DEFINE", 3}, {"DELETE", 3},  {"EXTRACT", 3},
                           {"INITIALIZE", 4}, {"LIST", 2},   {"MIGRATE", 3}, {"PROCESS", 4},
                           {"REMOVE", 3},     {"SCAN", 3},   {"SERVICE", 3}, {"UPGRADE", 3},
                           {"USERDEFINE", 5}, {"VERIFY", 3}};

bool isVerb(std::string_view upper) {
  return std::any_of(std::begin(kVerbs), std::end(kVerbs),
                     [&](const Verb& verb) { return abbreviates(upper, verb.name, verb.least); });
}

bool isWordChar(char c) {
  const char u = upperOf(c);
  return (u >= 'A' && u <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '#' || c == '$' ||
         c == '_' || c == '-';
}

// One KEYWORD or KEYWORD(value) of a command.
struct Item {
  std::string keyword;  // upper case
  std::string value;
  bool hasValue = false;
  unsigned line = 0;
  unsigned column = 0;  // of the value
};

struct Command {
  std::string verb;  // upper case
  unsigned line = 0;
  std::vector<Item> items;
};

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::string out = text.substr(first, text.find_last_not_of(' ') - first + 1);
  // A quoted value stands for its text.
  if (out.size() >= 2 && out.front() == '\'' && out.back() == '\'') {
    out = out.substr(1, out.size() - 2);
  }
  return out;
}

class Parser {
 public:
  explicit Parser(unsigned firstLine) : firstLine_(firstLine) {}

  Result read(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) {
      note(firstLine_ + static_cast<unsigned>(std::count(text.begin(), text.begin() + nul, '\n')),
           "holds a NUL byte, so it is no DFHCSDUP input; it is passed over");
      return std::move(result_);
    }
    std::size_t start = 0;
    unsigned number = firstLine_;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      readLine(line, number);
      start = end + 1;
      ++number;
    }
    if (depth_ > 0 || quote_) {
      note(command_.line, "a parenthesis of this command is not closed");
      depth_ = 0;
      quote_ = false;
    }
    finish();
    return std::move(result_);
  }

 private:
  void readLine(std::string_view raw, unsigned number) {
    if (!longNoted_ && raw.size() > kCardColumns &&
        raw.find_first_not_of(" \t", kCardColumns) != std::string_view::npos) {
      note(number, "a line of " + std::to_string(raw.size()) +
                       " characters: DFHCSDUP reads columns 1 to 72, and the rest is ignored");
      longNoted_ = true;
    }
    const std::string_view line = raw.substr(0, std::min(raw.size(), kColumns));
    if (depth_ == 0 && !quote_) {
      if (line.empty() || line[0] == '*' || line.substr(0, 2) == "//" ||
          line.substr(0, 2) == "/*") {
        return;
      }
      // A verb first on a line, not followed by '(', begins a command.
      const std::size_t first = line.find_first_not_of(' ');
      if (first == std::string_view::npos) return;
      std::size_t end = first;
      while (end < line.size() && isWordChar(line[end])) ++end;
      const std::string word = toUpper(line.substr(first, end - first));
      const bool value = end < line.size() && line[end] == '(';
      if (!value && isVerb(word)) {
        finish();
        command_.verb = word;
        command_.line = number;
        open_ = true;
        scan(line, end, number);
        return;
      }
      if (!open_) {
        if (!strayNoted_) {
          note(number, "this line begins with no DFHCSDUP command; such lines are passed over");
          strayNoted_ = true;
        }
        return;
      }
    }
    scan(line, 0, number);
  }

  // Items from `from` on; a value left open goes on in the next line.
  void scan(std::string_view line, std::size_t from, unsigned number) {
    std::size_t i = from;
    if (depth_ > 0 || quote_) i = continueValue(line, i);
    while (i < line.size()) {
      const char c = line[i];
      if (c == ' ' || c == ',') {
        ++i;
        continue;
      }
      if (!isWordChar(c)) {
        ++i;  // stray punctuation: read over
        continue;
      }
      std::size_t end = i;
      while (end < line.size() && isWordChar(line[end])) ++end;
      Item item;
      item.keyword = toUpper(line.substr(i, end - i));
      item.line = number;
      std::size_t next = end;
      while (next < line.size() && line[next] == ' ') ++next;
      if (next < line.size() && line[next] == '(') {
        item.hasValue = true;
        item.column = static_cast<unsigned>(next + 2);
        if (open_) command_.items.push_back(std::move(item));
        depth_ = 1;
        i = continueValue(line, next + 1);
        continue;
      }
      if (open_) command_.items.push_back(std::move(item));
      i = end;
    }
  }

  // Reads the open value on to its closing parenthesis or the end of the line.
  std::size_t continueValue(std::string_view line, std::size_t i) {
    std::string* value = open_ && !command_.items.empty() ? &command_.items.back().value : nullptr;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      if (quote_) {
        if (c == '\'') {
          if (i + 1 < line.size() && line[i + 1] == '\'') {
            if (value != nullptr) *value += '\'';
            ++i;
            continue;
          }
          quote_ = false;
        }
        if (value != nullptr) *value += c;
        continue;
      }
      if (c == '\'') {
        quote_ = true;
      } else if (c == '(') {
        ++depth_;
      } else if (c == ')' && --depth_ == 0) {
        return i + 1;
      }
      if (value != nullptr) *value += c;
    }
    // Across lines, the value goes on as if the line ended in a blank.
    if (value != nullptr && (depth_ > 0 || quote_)) *value += ' ';
    return i;
  }

  void finish() {
    if (!open_) return;
    open_ = false;
    Command command = std::move(command_);
    command_ = Command();
    if (!abbreviates(command.verb, "DEFINE", 3) || command.items.empty()) return;
    const Item& type = command.items.front();
    if (!type.hasValue) return;
    const std::string name = trimmed(type.value);
    if (name.empty()) return;
    std::string group;
    const Item* program = nullptr;
    for (std::size_t i = 1; i < command.items.size(); ++i) {
      const Item& item = command.items[i];
      if (!item.hasValue) continue;
      if (abbreviates(item.keyword, "GROUP", 1)) group = trimmed(item.value);
      if (abbreviates(item.keyword, "PROGRAM", 4)) program = &item;
    }
    const bool transaction = abbreviates(type.keyword, "TRANSACTION", 5);
    if (!transaction && !abbreviates(type.keyword, "PROGRAM", 4)) return;
    if (!fits(name, transaction ? kLongestTransaction : kLongestName,
              transaction ? "transaction" : "program", command.line,
              "the definition is left out")) {
      return;
    }
    if (!fits(group, kLongestName, "group", command.line, "the definition is read without it")) {
      group.clear();
    }
    if (!transaction) {
      result_.programs.push_back({name, group, command.line});
      return;
    }
    Transaction defined;
    defined.name = name;
    defined.group = group;
    defined.line = command.line;
    if (program != nullptr) {
      const std::string target = trimmed(program->value);
      if (fits(target, kLongestName, "program", program->line,
               "the transaction is read without it")) {
        defined.program = target;
        defined.programLine = program->line;
        defined.programColumn = program->column;
      }
    }
    result_.transactions.push_back(std::move(defined));
  }

  // Whether `name` has no more characters than CICS allows a name of `what`; a note saying so,
  // and what becomes of it, when it has.
  bool fits(const std::string& name, std::size_t longest, const char* what, unsigned line,
            const char* otherwise) {
    if (name.size() <= longest) return true;
    note(line, std::string("the ") + what + " name " + abbreviated(name, kColumns) +
                   " is longer than the " + std::to_string(longest) + " characters CICS allows; " +
                   otherwise);
    return false;
  }

  void note(unsigned line, std::string message) {
    result_.notes.push_back({line, std::move(message)});
  }

  unsigned firstLine_;
  Result result_;
  Command command_;
  bool open_ = false;
  int depth_ = 0;
  bool quote_ = false;
  bool longNoted_ = false;
  bool strayNoted_ = false;
};

}  // namespace

Result readCsd(std::string_view text, unsigned firstLine) { return Parser(firstLine).read(text); }

}  // namespace quorvel::view::csd
