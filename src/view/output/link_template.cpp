#include "view/output/link_template.h"

#include <algorithm>

#include "view/model/names.h"
#include "view/view_error.h"

namespace quorvel::view {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeCharacter(char c) {
  return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// `text` as the URL parser of a browser sees it: leading spaces and controls gone, and every
// tab, CR and LF inside taken out.
std::string asParsed(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 0x20) ++start;
  std::string parsed;
  for (char c : text.substr(start)) {
    if (c != '\t' && c != '\r' && c != '\n') parsed += c;
  }
  return parsed;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool runsScript(const std::string& scheme) {
  return std::find(std::begin(kScriptSchemes), std::end(kScriptSchemes), scheme) !=
         std::end(kScriptSchemes);
}

bool listed(const std::string& scheme, const std::vector<std::string>& allowed) {
  const auto same = [&](std::string_view known) { return scheme == known; };
  if (std::any_of(std::begin(kLinkSchemes), std::end(kLinkSchemes), same)) return true;
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& name) { return lowered(name) == scheme; });
}

std::string schemeList() {
  std::string list;
  for (std::string_view scheme : kLinkSchemes) {
    list += (list.empty() ? "" : ", ") + std::string(scheme);
  }
  return list;
}

}  // namespace

std::string linkScheme(std::string_view linkTemplate) {
  const std::string parsed = asParsed(linkTemplate);
  if (parsed.empty() || !isLetter(parsed[0])) return "";
  std::size_t end = 0;
  while (end < parsed.size() && isSchemeCharacter(parsed[end])) ++end;
  if (end == parsed.size() || parsed[end] != ':') return "";
  return lowered(std::string_view(parsed).substr(0, end));
}

void checkLinkTemplate(std::string_view linkTemplate, const std::vector<std::string>& allowed) {
  for (const std::string& name : allowed) {
    if (runsScript(lowered(name))) {
      throw ViewError("--allow-scheme " + visible(name) +
                      ": a link of that scheme runs script; it is never allowed");
    }
  }
  if (linkTemplate.find("{path}") == std::string_view::npos) {
    throw ViewError("--link-template must hold {path}");
  }
  const std::string parsed = asParsed(linkTemplate);
  // A letter followed by a placeholder before the first ':' or '/' would let the path or the
  // line become part of the scheme.
  const std::size_t brace = parsed.find('{');
  const std::size_t stop = parsed.find_first_of(":/?#");
  if (brace != std::string::npos && brace > 0 && brace < stop && isLetter(parsed[0])) {
    throw ViewError(
        "--link-template: {path} or {line} stands where the scheme is; write the "
        "scheme out, as in file://{path}");
  }
  const std::string scheme = linkScheme(parsed);
  if (runsScript(scheme)) {
    throw ViewError("--link-template: a link of the scheme " + scheme +
                    ": runs script when it is clicked; it is never allowed");
  }
  if (!scheme.empty() && !listed(scheme, allowed)) {
    throw ViewError("--link-template: the scheme " + visible(scheme) + ": is not one of " +
                    schemeList() + "; --allow-scheme " + visible(scheme) +
                    " allows it, if your editor opens such links");
  }
}

}  // namespace quorvel::view
