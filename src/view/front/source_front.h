#ifndef QUORVEL_VIEW_FRONT_SOURCE_FRONT_H
#define QUORVEL_VIEW_FRONT_SOURCE_FRONT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cobol/scan.h"
#include "view/model/facts.h"

// The source front: COBOL sources found, read and scanned in parallel, their programs and
// transfers turned into facts.
namespace quorvel::view {

// No source or copybook is larger: reading one takes some 40 times its size, for its tokens.
// A device or a runaway file is refused rather than read without end.
inline constexpr std::size_t kLargestSource = std::size_t{32} << 20;

struct SourceOptions {
  std::vector<std::string> includeDirs;  // -I, searched for COPY members after a file's own
  std::vector<std::string> cobcpy;       // the folders of COBCPY, after them
  std::vector<std::string> extensions{"cbl", "cob", "cobol"};  // of sources, any letter case
  // Of JCL jobs, of cataloged procedures and of CSD input (DFHCSDUP commands), any letter case.
  std::vector<std::string> jclExtensions{"jcl"};
  std::vector<std::string> procExtensions{"prc", "proc"};
  std::vector<std::string> csdExtensions{"csd"};
  std::vector<std::string> proclib;  // --proclib: folders searched for procedures
  cobol::ScanOptions scan;
  unsigned threads = 1;
};

// What a folder search found: sources by path, sorted, and the folders that hold copybooks.
struct SourceSet {
  std::vector<std::string> files;
  std::vector<std::string> copybookFolders;
};

// What a folder search for every kind of input found, each list sorted by path.
struct InputSet {
  SourceSet sources;
  std::vector<std::string> jcl;
  std::vector<std::string> procedures;
  std::vector<std::string> csd;
  std::vector<std::string> notes;  // "PATH: why", for each link to a folder not followed
};

// The extension of `name` (a file name or path) without its dot, in lower case; "" when it
// has none.
std::string lowerExtension(const std::string& name);

// The copybook a COPY member names: a literal's file name without a copybook extension, so
// that COPY X and COPY 'x.cpy' are one copybook, and COPY 'A.B.cpy' is A.B.
std::string copybookName(const std::string& member);

// The kind of call a transfer of the COBOL library makes.
CallKind callKind(cobol::TransferKind kind);

// The certainty of an edge that a transfer of the COBOL library gives.
Certainty certaintyOf(cobol::Certainty certainty);

// Whether `path` names a report: it ends in ".XRF", in any letter case.
bool isReportPath(const std::string& path);

// The sources under `folder`, searched recursively: files whose extension is one of
// `extensions` (any letter case), hidden files and folders passed over. Links to folders are
// followed, each folder searched once: a link to one searched already is noted instead, which
// ends any loop. A folder holding a file of a copybook extension (cpy, copy, or a tried
// extension that is not a source's) is a copybook folder.
SourceSet findSources(const std::string& folder, const std::vector<std::string>& extensions);
// The same search for sources, and for JCL, procedures and CSD input by the extensions of
// `options`; a file of two lists' extensions goes to the first of sources, JCL, procedures, CSD.
InputSet findInputs(const std::string& folder, const SourceOptions& options);

// Finds COPY members: in the including file's own folder, then in each of `folders` in turn;
// a name as it is, then with .cpy, .cob, .cbl and .copy, in any letter case. A file being
// expanded is never taken while another candidate exists, and one of `programs` (the program
// sources of the inputs) only when no other does, with a warning. A member written as a path
// that leaves the folder (absolute, or with ".."), and one that is no regular file, is not
// read, with a warning. Safe to call from several threads.
std::unique_ptr<cobol::CopybookSource> folderCopybooks(
    std::vector<std::string> folders, const std::vector<std::string>& programs = {});

// One scanned source: its result, or why it could not be read.
struct ScannedSource {
  std::string path;
  bool read = false;
  std::string error;           // when not read
  cobol::SourceResult result;  // emptied once `facts` holds what it says
  // Its programs and transfers as facts of their own (callers index these programs), and its
  // warnings, made on the thread that scanned it.
  Facts facts;
  std::vector<std::string> warnings;
  std::size_t programs = 0;
  std::uint64_t hash = 0;  // contentHash of the bytes scanned, when read
};

// A 64-bit hash of `bytes`, fast enough to take of every source as it is read: what a cache
// of scans compares to tell a file touched from a file changed. Not for security.
std::uint64_t contentHash(std::string_view bytes);

// Reads and scans `files` on `options.threads` threads; the results come in the order of
// `files` whatever the number of threads. Copybooks are found in `copybookFolders` after -I
// and COBCPY.
std::vector<ScannedSource> scanSources(const std::vector<std::string>& files,
                                       const std::vector<std::string>& copybookFolders,
                                       const SourceOptions& options);
// The same, with copybooks found by `copybooks`: for a caller that scans a part of the
// sources, or records what each source looks up.
std::vector<ScannedSource> scanSources(const std::vector<std::string>& files,
                                       const cobol::CopybookSource& copybooks,
                                       const SourceOptions& options);

// The copybook folders that scanSources searches, in order: -I, COBCPY, then
// `copybookFolders`.
std::vector<std::string> copybookSearch(const std::vector<std::string>& copybookFolders,
                                        const SourceOptions& options);

// Scans the text of one source, `bytes`, as scanSources scans each file, its COPY members
// found through `copybooks`: its facts and warnings made, and with `keepResult` the library's
// result kept beside them. Throws what the library throws.
ScannedSource scanSourceText(const std::string& path, std::string bytes,
                             const cobol::ScanOptions& options, cobol::CopybookCache& copybooks,
                             bool keepResult);

// The call fact of one transfer of the program facts.programs[caller].
CallFact callFact(std::size_t caller, const cobol::Transfer& transfer);

// Moves the facts and warnings that scanSources made of `source` into `facts` and `warnings`.
// Returns the number of programs it holds.
std::size_t appendSourceFacts(ScannedSource&& source, Facts& facts,
                              std::vector<std::string>& warnings);

// Adds the programs and transfers of `source` to `facts`; its warnings (severity warning, as
// "quorvel-view: warning: FILE:LINE: message") go to `warnings`. Returns the number of
// programs it holds.
std::size_t addSourceFacts(const ScannedSource& source, Facts& facts,
                           std::vector<std::string>& warnings);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FRONT_SOURCE_FRONT_H
