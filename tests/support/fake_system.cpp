/*
 * Answers file, directory and console calls from memory, with the tree kept as one flat list of
 * nodes under normalized paths. An opened file or directory gets an index into a list that is
 * never shortened, so a closed handle's number does not come back. Reads and writes find their
 * node again by its stored path and so see changes made in between. Injected faults are set
 * beforehand and consulted inside the call they affect.
 */
#include "fake_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorvel::testing {
namespace {

// What a directory listing tells of a node: a link's kind is its target's, which it leaves open.
FileKind hintFor(FakeSystem::Kind kind) {
  // A link gives kMissing, the value listings also carry when kinds are switched off, so here it
  // means "not told" rather than "absent".
  switch (kind) {
    case FakeSystem::Kind::kFile:
      return FileKind::kRegular;
    case FakeSystem::Kind::kDirectory:
      return FileKind::kDirectory;
    case FakeSystem::Kind::kOther:
      return FileKind::kOther;
    case FakeSystem::Kind::kLink:
      break;
  }
  return FileKind::kMissing;
}

}  // namespace

FakeSystem::FakeSystem() { nodes_.push_back({"", Kind::kDirectory, ""}); }

// Gives different spellings of a path one key: ".//src//x/" loses its doubled slashes, then the
// leading "./", then the final slash, and ends as "src/x". The current directory becomes the empty
// path, while ".." and backslashes stay as they are.
std::string FakeSystem::normalize(const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' && !out.empty() && out.back() == '/') continue;
    out += path[i];
  }
  while (out.size() >= 2 && out.compare(0, 2, "./") == 0) out.erase(0, 2);
  if (out == ".") out.clear();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  // "dir/." names the directory itself.
  while (out.size() >= 2 && out.compare(out.size() - 2, 2, "/.") == 0) out.erase(out.size() - 2);
  return out;
}

std::string FakeSystem::parentOf(const std::string& path) {
  const std::string normal = normalize(path);
  const std::size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return normal.substr(0, slash);
}

// Compares whole paths and follows no link. The pointer goes into nodes_, so adding or erasing a
// node can leave it dangling.
FakeSystem::Node* FakeSystem::find(const std::string& path) {
  const std::string normal = normalize(path);
  for (Node& node : nodes_) {
    if (node.path == normal) return &node;
  }
  return nullptr;
}

const FakeSystem::Node* FakeSystem::find(const std::string& path) const {
  return const_cast<FakeSystem*>(this)->find(path);
}

// Follows up to eight links; a loop or a longer chain still stands on a link then and counts as
// missing. A target is looked up as written, not from the link's own directory, and a link in the
// middle of `path` is not followed.
const FakeSystem::Node* FakeSystem::resolve(const std::string& path) const {
  const Node* node = find(path);
  for (int depth = 0; node != nullptr && node->kind == Kind::kLink && depth < 8; ++depth) {
    node = find(node->contents);
  }
  return node != nullptr && node->kind == Kind::kLink ? nullptr : node;
}

void FakeSystem::ensureDirectory(const std::string& path) {
  const std::string normal = normalize(path);
  if (normal.empty() || normal == "/" || find(normal) != nullptr) return;
  ensureDirectory(parentOf(normal));
  nodes_.push_back({normal, Kind::kDirectory, ""});
}

void FakeSystem::add(const std::string& path, Kind kind, const std::string& contents) {
  const std::string normal = normalize(path);
  ensureDirectory(parentOf(normal));
  // Adding a path again changes the node in place, so it keeps its position in listings.
  if (Node* node = find(normal)) {
    node->kind = kind;
    node->contents = contents;
    return;
  }
  nodes_.push_back({normal, kind, contents});
}

void FakeSystem::addFile(const std::string& path, const std::string& contents) {
  add(path, Kind::kFile, contents);
}
void FakeSystem::addDirectory(const std::string& path) { ensureDirectory(path); }
void FakeSystem::addOther(const std::string& path) { add(path, Kind::kOther, ""); }
void FakeSystem::addLink(const std::string& path, const std::string& target) {
  add(path, Kind::kLink, target);
}

void FakeSystem::failOpen(const std::string& path, int errorNumber) {
  openErrors_[normalize(path)] = errorNumber;
}
// Matched against the path the opened file resolved to, so for a file reached through a link the
// fault must be set on the target. failOpen instead matches the path as asked for.
void FakeSystem::failRead(const std::string& path, int errorNumber, std::size_t afterBytes) {
  readFaults_[normalize(path)] = {errorNumber, afterBytes};
}
void FakeSystem::failWrites(int errorNumber, std::size_t afterBytes) {
  writeError_ = errorNumber;
  writeBudget_ = afterBytes;
  written_ = 0;
}
void FakeSystem::failListing(const std::string& directory, int errorNumber,
                             std::size_t afterEntries) {
  listingFaults_[normalize(directory)] = {errorNumber, afterEntries};
}

bool FakeSystem::exists(const std::string& path) const { return find(path) != nullptr; }

std::string FakeSystem::contents(const std::string& path) const {
  const Node* node = find(path);
  return node == nullptr ? std::string() : node->contents;
}

std::vector<std::string> FakeSystem::paths() const {
  std::vector<std::string> all;
  for (const Node& node : nodes_) {
    if (!node.path.empty()) all.push_back(node.path);
  }
  return all;
}

int FakeSystem::openFiles() const {
  return static_cast<int>(
      std::count_if(files_.begin(), files_.end(), [](const OpenFile& file) { return file.open; }));
}

void FakeSystem::writeConsole(const char* bytes, std::size_t count) {
  ++consoleWrites_;
  console_.append(bytes, count);
}

int FakeSystem::openForReading(const char* path, int* handle) {
  // The empty path would otherwise resolve to the current directory and give EISDIR.
  if (std::strlen(path) == 0) return ENOENT;
  const auto fault = openErrors_.find(normalize(path));
  if (fault != openErrors_.end()) return fault->second;
  const Node* node = resolve(path);
  if (node == nullptr) return ENOENT;
  if (node->kind == Kind::kDirectory) return EISDIR;
  files_.push_back({node->path, 0, false, true});
  *handle = static_cast<int>(files_.size() - 1);
  return 0;
}

int FakeSystem::readBytes(int handle, char* buffer, std::size_t capacity, std::size_t* count) {
  OpenFile& file = files_.at(static_cast<std::size_t>(handle));
  if (!file.open || file.writing) return EBADF;
  const Node* node = find(file.path);
  if (node == nullptr) return EIO;
  std::size_t available = node->contents.size() - std::min(file.position, node->contents.size());
  const auto fault = readFaults_.find(file.path);
  if (fault != readFaults_.end()) {
    // With afterBytes 10, no read chunk and a 16-byte buffer, the first read of a long file is cut
    // to 10 bytes and the next one fails. A file shorter than 10 bytes ends normally, with a count
    // of 0.
    if (file.position >= fault->second.afterBytes) return fault->second.errorNumber;
    available = std::min(available, fault->second.afterBytes - file.position);
  }
  std::size_t take = std::min(available, capacity);
  if (readChunk_ > 0) take = std::min(take, readChunk_);
  std::memcpy(buffer, node->contents.data() + file.position, take);
  file.position += take;
  *count = take;
  return 0;
}

// Puts the file in the target's own directory under a counted name, so the first one for
// "src/AA.XRF" is "src/.quorvel-1". The target itself is not looked at; a directory of that name
// shows up at the rename.
int FakeSystem::createTemporaryBeside(const char* targetPath, char (&temporaryPath)[kMaxPath],
                                      int* handle) {
  if (createError_ != 0) return createError_;
  const std::string directory = parentOf(targetPath);
  const Node* parent = resolve(directory);
  if (parent == nullptr) return ENOENT;
  if (parent->kind != Kind::kDirectory) return ENOTDIR;
  const std::string name = (directory.empty() ? "" : directory + "/") + ".quorvel-" +
                           std::to_string(++temporaryCounter_);
  std::snprintf(temporaryPath, kMaxPath, "%s", name.c_str());
  nodes_.push_back({name, Kind::kFile, ""});
  files_.push_back({name, 0, true, true});
  *handle = static_cast<int>(files_.size() - 1);
  return 0;
}

int FakeSystem::writeBytes(int handle, const char* bytes, std::size_t count) {
  OpenFile& file = files_.at(static_cast<std::size_t>(handle));
  if (!file.open || !file.writing) return EBADF;
  // A write that would pass the budget fails whole: with 10 allowed, 6 bytes go in and a following
  // 6 are refused, leaving 6. The total runs over all created files.
  if (writeError_ != 0 && written_ + count > writeBudget_) return writeError_;
  Node* node = find(file.path);
  if (node == nullptr) return EIO;
  node->contents.append(bytes, count);
  written_ += count;
  return 0;
}

// The handle counts as closed even when closeError_ is returned, so openFiles() does not report it
// as left open. Files opened for reading do not get that error.
int FakeSystem::closeFile(int handle) {
  OpenFile& file = files_.at(static_cast<std::size_t>(handle));
  if (!file.open) return EBADF;
  file.open = false;
  return file.writing ? closeError_ : 0;
}

int FakeSystem::renameFile(const char* from, const char* to) {
  if (renameError_ != 0) return renameError_;
  Node* source = find(from);
  if (source == nullptr) return ENOENT;
  const Node* parent = resolve(parentOf(to));
  if (parent == nullptr) return ENOENT;
  if (parent->kind != Kind::kDirectory) return ENOTDIR;
  // The source node takes over the target's path, then the other node with that path is erased.
  // The result keeps the source's place in the order, and a link at `to` is itself replaced, not
  // its target.
  if (const Node* target = find(to)) {
    if (target->kind == Kind::kDirectory) return EISDIR;
    const std::string targetPath = target->path;
    source->path = targetPath;
    nodes_.erase(std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& node) {
      return node.path == targetPath && &node != source;
    }));
    return 0;
  }
  source->path = normalize(to);
  return 0;
}

int FakeSystem::removeFile(const char* path) {
  const std::string normal = normalize(path);
  const auto it = std::find_if(nodes_.begin(), nodes_.end(),
                               [&](const Node& node) { return node.path == normal; });
  if (it == nodes_.end()) return ENOENT;
  if (it->kind == Kind::kDirectory) return EISDIR;
  nodes_.erase(it);
  return 0;
}

// Copies the names when the directory is opened, so nodes added or removed later do not change a
// listing under way.
int FakeSystem::openDirectory(const char* path, int* handle) {
  const Node* directory = resolve(path);
  if (directory == nullptr) return ENOENT;
  if (directory->kind != Kind::kDirectory) return ENOTDIR;
  Listing listing;
  listing.directory = directory->path;
  listing.open = true;
  listing.names = {".", ".."};
  listing.kindHints.assign(2, kindsInListings_ ? FileKind::kDirectory : FileKind::kMissing);
  for (const Node& node : nodes_) {
    // The node with the empty path is its own parent and would otherwise list itself.
    if (!node.path.empty() && parentOf(node.path) == directory->path) {
      const std::size_t slash = node.path.rfind('/');
      listing.names.push_back(slash == std::string::npos ? node.path : node.path.substr(slash + 1));
      listing.kindHints.push_back(kindsInListings_ ? hintFor(node.kind) : FileKind::kMissing);
    }
  }
  listings_.push_back(listing);
  *handle = static_cast<int>(listings_.size() - 1);
  return 0;
}

int FakeSystem::readDirectory(int handle, DirectoryEntry* entry, bool* found) {
  Listing& listing = listings_.at(static_cast<std::size_t>(handle));
  const auto fault = listingFaults_.find(listing.directory);
  // The 2 covers "." and "..": with afterEntries 1 the fault comes after three names. It is tested
  // before the end, so a value equal to the number of entries fails instead of finishing.
  if (fault != listingFaults_.end() && listing.next >= fault->second.afterEntries + 2) {
    *found = false;
    return fault->second.errorNumber;
  }
  if (listing.next >= listing.names.size()) {
    *found = false;
    return 0;
  }
  entry->kindHint = listing.kindHints[listing.next];
  std::snprintf(entry->name, sizeof entry->name, "%s", listing.names[listing.next++].c_str());
  *found = true;
  return 0;
}

void FakeSystem::closeDirectory(int handle) {
  listings_.at(static_cast<std::size_t>(handle)).open = false;
}

FileKind FakeSystem::kindOf(const char* path) {
  kindQueries_.push_back(path);
  const Node* node = resolve(path);
  if (node == nullptr) return FileKind::kMissing;
  switch (node->kind) {
    case Kind::kFile: {
      // A copy, because removeFile erases the node that `node` points to.
      const std::string normal = node->path;
      const auto vanish = std::find(vanishing_.begin(), vanishing_.end(), normal);
      // The file goes away but is still reported as regular, so an open that follows gets ENOENT.
      // The mark is used up, so the file stays if it is added again.
      if (vanish != vanishing_.end()) {
        vanishing_.erase(vanish);
        removeFile(normal.c_str());
      }
      return FileKind::kRegular;
    }
    case Kind::kDirectory:
      return FileKind::kDirectory;
    default:
      return FileKind::kOther;
  }
}

}  // namespace quorvel::testing
