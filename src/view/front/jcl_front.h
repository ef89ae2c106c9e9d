#ifndef QUORVEL_VIEW_FRONT_JCL_FRONT_H
#define QUORVEL_VIEW_FRONT_JCL_FRONT_H

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "view/front/csd_reader.h"
#include "view/front/jcl_reader.h"
#include "view/front/source_front.h"
#include "view/model/facts.h"

// The JCL and CSD front: jobs, procedures and their steps, and CICS transactions, turned into
// facts.
namespace quorvel::view {

class JclFront {
 public:
  // `procedures` are the procedure files among the inputs: a procedure is looked for among
  // them by file stem, then in the folder of the member that calls it, then in each folder
  // of `options.proclib`, as named or with an extension of procedures or of JCL, in any
  // letter case.
  JclFront(const SourceOptions& options, const std::vector<std::string>& procedures);

  // Reads the JCL member at `path` (a job, or with `procedure` a cataloged procedure) and adds
  // its jobs, procedures and steps to `facts`, and the transactions of the DFHCSDUP commands
  // in-stream in it. Its notes go to `warnings` as "quorvel-view: warning: FILE:LINE: ...".
  // Returns the number of jobs and procedures it holds. Throws ViewError when it cannot be read,
  // and for an input given by name (`named`) that holds none, with the note that says why.
  std::size_t addJcl(const std::string& path, bool procedure, bool named, Facts& facts,
                     std::vector<std::string>& warnings);

  // Adds the transactions and programs the CSD input at `path` defines; the same for the rest.
  std::size_t addCsd(const std::string& path, bool named, Facts& facts,
                     std::vector<std::string>& warnings);

 private:
  const std::string* text(const std::string& path);
  std::optional<std::string> locate(const std::string& name, const std::string& callerFolder);
  // The files read since the last call, into `facts.filesRead`.
  void reportFilesRead(Facts& facts);
  std::size_t addCsdResult(const std::string& file, const csd::Result& result, Facts& facts,
                           std::vector<std::string>& warnings);
  std::size_t nodeIndex(Facts& facts, NodeKind kind, const std::string& name,
                        const std::string& file, unsigned line, const std::string& group);
  void addCall(Facts& facts, CallFact call);
  static Site siteOf(const jcl::Step& step);
  void addService(Facts& facts, std::size_t unit, const jcl::Step& step);

  SourceOptions options_;
  std::map<std::string, std::string> byStem_;  // procedure inputs by upper-case stem
  std::map<std::string, std::string> texts_;   // path -> bytes, kept for the readings
  std::vector<std::string> unreported_;        // read, not yet in a Facts::filesRead
  std::map<std::string, std::map<std::string, std::string>> listings_;  // folder -> lower -> name
  std::map<std::string, std::size_t> nodes_;  // kind, name and place -> index into Facts::nodes
  std::set<std::string> calls_;               // every call added, once
};

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FRONT_JCL_FRONT_H
