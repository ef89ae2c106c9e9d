/*
 * Keeps track of where the COPY statements of the scanned sources stand, and answers which
 * programs and copybooks include a member. Adding a model files a reference to each statement
 * under two keys, its member and the file it is written in; removing it recomputes those keys from
 * the same model. The references point into the model, so it has to stay at its address,
 * unchanged, until it is removed or the index is cleared. Lookups of places sort a copy of the
 * stored list and drop repeats there, while the search for indirect includers walks nested COPY
 * statements unit by unit.
 */
#include "view/lsp/copies.h"

#include <algorithm>
#include <deque>
#include <set>
#include <tuple>

#include "view/model/names.h"

namespace quorvel::view::lsp {

namespace {

bool samePlace(const CopyRef& a, const CopyRef& b) {
  const cobol::Location& x = a.get().where;
  const cobol::Location& y = b.get().where;
  return x.file == y.file && x.line == y.line && x.column == y.column;
}

// The source path is the last tie-breaker: sources that met the same place end up side by side in
// a fixed order, so onePerPlace keeps the same one whatever the order of adding.
bool placeBefore(const CopyRef& a, const CopyRef& b) {
  const cobol::Location& x = a.get().where;
  const cobol::Location& y = b.get().where;
  return std::tie(x.file, x.line, x.column, a.file->path) <
         std::tie(y.file, y.line, y.column, b.file->path);
}

// `refs` by place, each place once: the first source by path stands for it.
std::vector<CopyRef> onePerPlace(std::vector<CopyRef> refs) {
  std::sort(refs.begin(), refs.end(), placeBefore);
  refs.erase(std::unique(refs.begin(), refs.end(), samePlace), refs.end());
  return refs;
}

std::vector<CopyRef> listed(const std::unordered_map<std::string, std::vector<CopyRef>>& map,
                            const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? std::vector<CopyRef>() : onePerPlace(found->second);
}

}  // namespace

// For `lib/Cust.rec.cpy` the folder goes first, then everything from the first dot, which leaves
// `Cust` for nameKey. A name without a dot is kept whole.
std::string memberKey(std::string_view member) {
  const std::size_t slash = member.find_last_of("/\\");
  if (slash != std::string_view::npos) member.remove_prefix(slash + 1);
  return nameKey(member.substr(0, member.find('.')));
}

std::size_t unitAt(const FileModel& model, unsigned line) {
  std::size_t at = 0;
  const std::vector<cobol::ProgramUnit>& units = model.result.programs;
  for (std::size_t u = 0; u < units.size(); ++u) {
    const cobol::Location& definition = units[u].definition;
    if (definition.file == model.path && definition.line <= line) at = u;
  }
  return at;
}

void CopyIndex::add(const FileModel& model) {
  if (!model.read) return;
  for (std::size_t c = 0; c < model.result.copies.size(); ++c) {
    const cobol::CopyUse& copy = model.result.copies[c];
    byMember_[memberKey(copy.member)].push_back({&model, c});
    byFile_[copy.where.file].push_back({&model, c});
  }
}

void CopyIndex::remove(const FileModel& model) {
  if (!model.read) return;
  for (const cobol::CopyUse& copy : model.result.copies) {
    // A member copied twice loses all its references of this model at the first pass; the second
    // finds nothing left to take out.
    eraseFile(byMember_, memberKey(copy.member), &model);
    eraseFile(byFile_, copy.where.file, &model);
  }
}

void CopyIndex::clear() {
  byMember_.clear();
  byFile_.clear();
}

std::vector<CopyRef> CopyIndex::sites(const std::string& key) const {
  return listed(byMember_, key);
}

std::vector<CopyRef> CopyIndex::writtenIn(const std::string& path) const {
  return listed(byFile_, path);
}

std::optional<std::string> CopyIndex::path(const std::string& key) const {
  const auto found = byMember_.find(key);
  if (found == byMember_.end()) return std::nullopt;
  std::optional<std::string> first;
  for (const CopyRef& ref : found->second) {
    const std::optional<std::string>& path = ref.get().path;
    // Sources may have found the member in different folders. Taking the least path keeps the
    // answer independent of the order in which files were added.
    if (path && (!first || *path < *first)) first = path;
  }
  return first;
}

std::vector<CopyIndex::Includer> CopyIndex::includers(const std::string& key) const {
  std::vector<Includer> programs;
  std::vector<Includer> copybooks;
  for (const CopyRef& ref : sites(key)) {
    const cobol::Location& where = ref.get().where;
    // A COPY met inside a copybook is put down to that copybook, not to the program around it.
    if (where.file == ref.file->path) {
      const UnitRef unit{ref.file, unitAt(*ref.file, where.line)};
      const auto same = std::find_if(programs.begin(), programs.end(),
                                     [&](const Includer& each) { return *each.program == unit; });
      if (same != programs.end()) {
        same->sites.push_back(ref);
      } else {
        programs.push_back({unit, {}, {ref}});
      }
      continue;
    }
    const std::string copybook = memberKey(where.file);
    const auto same = std::find_if(copybooks.begin(), copybooks.end(),
                                   [&](const Includer& each) { return each.copybook == copybook; });
    if (same != copybooks.end()) {
      same->sites.push_back(ref);
    } else {
      copybooks.push_back({std::nullopt, copybook, {ref}});
    }
  }
  // Programs of one name keep the order of their first sites, by file and line, because the sort
  // is stable.
  std::stable_sort(programs.begin(), programs.end(), [](const Includer& a, const Includer& b) {
    return nameKey(a.program->get().name) < nameKey(b.program->get().name);
  });
  std::stable_sort(copybooks.begin(), copybooks.end(),
                   [](const Includer& a, const Includer& b) { return a.copybook < b.copybook; });
  programs.insert(programs.end(), copybooks.begin(), copybooks.end());
  return programs;
}

std::vector<UnitRef> CopyIndex::including(const std::string& key) const {
  std::vector<UnitRef> out;
  const auto found = byMember_.find(key);
  if (found == byMember_.end()) return out;
  // Several COPY statements of one source lead to a single walk. The set orders models by address,
  // so callers cannot count on any order among the sources.
  std::set<const FileModel*> models;
  for (const CopyRef& ref : found->second) models.insert(ref.file);
  for (const FileModel* model : models) {
    // The COPY statements of each copybook this source met, by copybook file: a copybook's
    // are recorded once per source, whichever of its units met them first.
    std::unordered_map<std::string, std::vector<const cobol::CopyUse*>> nested;
    for (const cobol::CopyUse& copy : model->result.copies) {
      if (copy.where.file != model->path) nested[copy.where.file].push_back(&copy);
    }
    for (std::size_t u = 0; u < model->result.programs.size(); ++u) {
      std::deque<const cobol::CopyUse*> next;
      for (const cobol::CopyUse& copy : model->result.copies) {
        if (copy.where.file == model->path && unitAt(*model, copy.where.line) == u) {
          next.push_back(&copy);
        }
      }
      std::set<std::string> seen;
      bool includes = false;
      while (!next.empty() && !includes) {
        const cobol::CopyUse* copy = next.front();
        next.pop_front();
        // Tested before the path, so a COPY whose file was not found still counts as including its
        // member.
        includes = memberKey(copy->member) == key;
        // Each copybook is expanded once per unit, which also ends the walk when copybooks copy
        // each other. For key B and a unit that copies A, whose file copies B: A does not match,
        // its nested COPY joins the queue, and B matches.
        if (!copy->path || !seen.insert(*copy->path).second) continue;
        const auto inner = nested.find(*copy->path);
        if (inner != nested.end())
          next.insert(next.end(), inner->second.begin(), inner->second.end());
      }
      if (includes) out.push_back({model, u});
    }
  }
  return out;
}

}  // namespace quorvel::view::lsp
