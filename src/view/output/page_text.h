#ifndef QUORVEL_VIEW_OUTPUT_PAGE_TEXT_H
#define QUORVEL_VIEW_OUTPUT_PAGE_TEXT_H

#include <string_view>

namespace quorvel::view {

// The page of `quorvel-view html` as built from src/view/page (style sheet and script inline),
// cut where the content of its data element goes: the bytes before it and the bytes after.
std::string_view pageBeforeData();
std::string_view pageAfterData();

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_PAGE_TEXT_H
