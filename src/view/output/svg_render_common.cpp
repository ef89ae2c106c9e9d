#include <algorithm>

#include "view/output/svg_render.h"

namespace quorvel::view {

std::string timedOutMessage(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  const std::string span = seconds > 0 ? std::to_string(seconds) + " seconds"
                                       : std::to_string(limit.count()) + " milliseconds";
  return "Graphviz 'dot' did not finish within " + span + "; draw a smaller part of the system";
}

std::string firstLine(const std::string& text) {
  const std::size_t end = text.find('\n');
  std::string line =
      text.substr(0, end == std::string::npos ? std::min<std::size_t>(text.size(), 200) : end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace quorvel::view
