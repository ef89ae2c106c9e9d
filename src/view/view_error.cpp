#include "view/view_error.h"

namespace quorvel::view {

std::string describe(const ViewError& error) {
  std::string text = "quorvel-view: ";
  if (!error.file().empty()) {
    text += error.file();
    if (error.line() > 0) text += ":" + std::to_string(error.line());
    text += ": ";
  }
  return text + error.what();
}

}  // namespace quorvel::view
