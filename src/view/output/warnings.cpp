#include "view/output/warnings.h"

#include <string_view>
#include <unordered_map>

namespace quorvel::view {

namespace {

constexpr std::string_view kPrefix = "quorvel-view: warning: ";
constexpr std::size_t kPlacesShown = 3;

}  // namespace

std::vector<WarningGroup> groupWarnings(const std::vector<std::string>& warnings) {
  std::vector<WarningGroup> groups;
  std::unordered_map<std::string, std::size_t> byMessage;
  for (const std::string& warning : warnings) {
    std::string place;
    std::string message = warning;
    if (warning.compare(0, kPrefix.size(), kPrefix) == 0) {
      const std::size_t colon = warning.find(": ", kPrefix.size());
      if (colon != std::string::npos) {
        place = warning.substr(kPrefix.size(), colon - kPrefix.size());
        message = warning.substr(colon + 2);
      }
    }
    // A line without a place groups with its equals only.
    const std::string key = place.empty() ? std::string(1, '\0') + warning : message;
    const auto [found, inserted] = byMessage.emplace(key, groups.size());
    if (inserted) groups.push_back({place.empty() ? warning : message, {}, {}});
    WarningGroup& group = groups[found->second];
    if (!place.empty()) group.places.push_back(std::move(place));
    group.lines.push_back(warning);
  }
  return groups;
}

std::vector<std::string> warningLines(const WarningGroup& group) {
  if (group.places.size() <= kPlacesShown) return group.lines;
  std::string line = std::string(kPrefix) + group.message + " (at " +
                     std::to_string(group.places.size()) + " places: ";
  for (std::size_t p = 0; p < kPlacesShown; ++p) line += (p > 0 ? ", " : "") + group.places[p];
  line += " and " + std::to_string(group.places.size() - kPlacesShown) +
          " more; --verbose lists them all)";
  return {line};
}

}  // namespace quorvel::view
