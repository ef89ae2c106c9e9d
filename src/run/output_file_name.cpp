#include "run/output_file_name.h"

#include <algorithm>

#include "platform/os_path.h"

namespace quorvel {
namespace {

constexpr std::string_view kExtension = ".XRF";

}  // namespace

DerivedOutputName deriveOutputFileName(const TargetGroup& targetGroup, Console& console) {
  const std::string_view group = targetGroup.upToFirstSpace();
  const std::size_t split = directoryPrefixLength(group);
  const std::string_view directoryPart = group.substr(0, split);
  const Text<32> namePart(group.substr(split));

  Text<32> stem;
  if (namePart[0] == '*') {
    stem.assign(console.todayYymmdd().view());
  } else {
    const std::string_view name = namePart.view();
    stem.assign(name.substr(0, name.find_first_of(".* ")));
  }

  DerivedOutputName derived;
  std::size_t used = 0;
  const auto place = [&](std::string_view piece) {
    const std::size_t kept = std::min(piece.size(), OutputFileName::size() - used);
    std::copy_n(piece.data(), kept, derived.name.data() + used);
    used += kept;
    return kept == piece.size();
  };
  place(directoryPart);
  place(stem.upToFirstSpace());
  derived.extensionComplete = place(kExtension);
  return derived;
}

}  // namespace quorvel
