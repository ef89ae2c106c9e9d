#ifndef QUORVEL_VIEW_OUTPUT_LINK_TEMPLATE_H
#define QUORVEL_VIEW_OUTPUT_LINK_TEMPLATE_H

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::view {

// The schemes a link of the page may have, as editors and browsers open sources; any other
// (javascript:, data:, vbscript: above all, which run script when clicked) is refused unless
// --allow-scheme names it.
constexpr std::string_view kLinkSchemes[] = {
    "file", "vscode", "vscode-insiders", "idea", "subl", "txmt", "emacs", "http", "https"};

// Schemes that run what the link holds: never allowed, --allow-scheme or not.
constexpr std::string_view kScriptSchemes[] = {"javascript", "vbscript", "data"};

// The scheme of the link template `linkTemplate`, in lower case, as a browser reads it (spaces
// and control characters before it, and tabs and line ends inside it, do not count); "" for a
// link without one (a path, which opens beside the page).
std::string linkScheme(std::string_view linkTemplate);

// Throws ViewError (a usage error) when `linkTemplate` does not hold {path}, has a scheme that
// is neither one of kLinkSchemes nor one of `allowed` (compared without letter case), or lets
// {path} or {line} make its scheme; or when `allowed` names a script scheme.
void checkLinkTemplate(std::string_view linkTemplate, const std::vector<std::string>& allowed);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_LINK_TEMPLATE_H
