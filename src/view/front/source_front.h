#ifndef QUORVEL_VIEW_FRONT_SOURCE_FRONT_H
#define QUORVEL_VIEW_FRONT_SOURCE_FRONT_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cobol/scan.h"
#include "view/model/facts.h"

// The source front: COBOL sources found, read and scanned in parallel, their programs and
// transfers turned into facts.
namespace quorvel::view {

struct SourceOptions {
  std::vector<std::string> includeDirs;  // -I, searched for COPY members after a file's own
  std::vector<std::string> cobcpy;       // the folders of COBCPY, after them
  std::vector<std::string> extensions{"cbl", "cob", "cobol"};  // of sources, any letter case
  cobol::ScanOptions scan;
  unsigned threads = 1;
};

// What a folder search found: sources by path, sorted, and the folders that hold copybooks.
struct SourceSet {
  std::vector<std::string> files;
  std::vector<std::string> copybookFolders;
};

// Whether `path` names a report: it ends in ".XRF", in any letter case.
bool isReportPath(const std::string& path);

// The sources under `folder`, searched recursively: files whose extension is one of
// `extensions` (any letter case), hidden files and folders passed over. A folder holding a
// file of a copybook extension (cpy, copy, or a tried extension that is not a source's) is
// a copybook folder.
SourceSet findSources(const std::string& folder, const std::vector<std::string>& extensions);

// Finds COPY members: in the including file's own folder, then in each of `folders` in turn;
// a name as it is, then with .cpy, .cob, .cbl and .copy, in any letter case. Safe to call from
// several threads.
std::unique_ptr<cobol::CopybookSource> folderCopybooks(std::vector<std::string> folders);

// One scanned source: its result, or why it could not be read.
struct ScannedSource {
  std::string path;
  bool read = false;
  std::string error;  // when not read
  cobol::SourceResult result;
};

// Reads and scans `files` on `options.threads` threads; the results come in the order of
// `files` whatever the number of threads. Copybooks are found in `copybookFolders` after -I
// and COBCPY.
std::vector<ScannedSource> scanSources(const std::vector<std::string>& files,
                                       const std::vector<std::string>& copybookFolders,
                                       const SourceOptions& options);

// Adds the programs and transfers of `source` to `facts`; its warnings (severity warning, as
// "quorvel-view: warning: FILE:LINE: message") go to `warnings`. Returns the number of
// programs it holds.
std::size_t addSourceFacts(const ScannedSource& source, Facts& facts,
                           std::vector<std::string>& warnings);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FRONT_SOURCE_FRONT_H
