#include "view/view_error.h"

#include "view/model/names.h"

namespace quorvel::view {

std::string describe(const ViewError& error) {
  std::string text = "quorvel-view: ";
  if (!error.file().empty()) {
    text += error.file();
    if (error.line() > 0) text += ":" + std::to_string(error.line());
    text += ": ";
  }
  // The file may be a name from a folder or a report: no control character reaches the terminal.
  return visible(text + error.what());
}

}  // namespace quorvel::view
