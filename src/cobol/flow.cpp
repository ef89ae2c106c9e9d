#include "cobol/flow.h"

#include <algorithm>

namespace quorvel::cobol {

Flow::Flow() {
  add(true);
  starts_[0] = true;
}

Flow::Node Flow::add(bool falls) {
  stepOpen_ = false;
  falls_.push_back(falls);
  starts_.push_back(false);
  return static_cast<Node>(falls_.size() - 1);
}

void Flow::close(Open& open, Node end) {
  // EXIT PERFORM leaves the loop past its end, which goes round again.
  for (const Node from : open.toEnd) edge(from, open.kind == Frame::kLoop ? end + 1 : end);
  switch (open.kind) {
    case Frame::kIf:
    case Frame::kPhrase:
      if (!open.hasElse) edge(open.head, end);
      break;
    case Frame::kEvaluate:
      // No WHEN may hold: past them all.
      edge(open.head, end);
      break;
    case Frame::kLoop:
      // Round again, or no time at all.
      edge(end, open.head);
      edge(open.head, end + 1);
      break;
  }
}

void Flow::push(Frame kind, Node head) {
  openOf_[static_cast<std::size_t>(kind)].push_back(open_.size());
  if (kind == Frame::kIf) ifsWithoutElse_.push_back(open_.size());
  open_.push_back({kind, head, false, {}});
}

void Flow::closeTop(Node end) {
  Open& top = open_.back();
  close(top, end);
  openOf_[static_cast<std::size_t>(top.kind)].pop_back();
  if (!ifsWithoutElse_.empty() && ifsWithoutElse_.back() == open_.size() - 1) {
    ifsWithoutElse_.pop_back();
  }
  open_.pop_back();
}

bool Flow::closeDownTo(Frame kind, Node end, bool includeLoops, bool withoutElse) {
  const std::vector<std::size_t>& of =
      withoutElse ? ifsWithoutElse_ : openOf_[static_cast<std::size_t>(kind)];
  if (of.empty()) return false;
  const std::size_t at = of.back() + 1;
  const std::vector<std::size_t>& loops = openOf_[static_cast<std::size_t>(Frame::kLoop)];
  if (!includeLoops && !loops.empty() && loops.back() >= at) return false;
  while (open_.size() > at) closeTop(end);
  return true;
}

void Flow::closeAll(Node end) {
  while (!open_.empty()) closeTop(end);
}

void Flow::label(std::string_view name, bool section) {
  const Node node = add(true);
  closeAll(node);
  for (const Node from : nextSentence_) edge(from, node);
  nextSentence_.clear();
  byName_[std::string(name)].push_back(labels_.size());
  labels_.push_back({node, section});
}

void Flow::ifStart() { push(Frame::kIf, add(true)); }

void Flow::elseBranch() {
  const Node node = add(false);
  if (!closeDownTo(Frame::kIf, node, false, true)) {
    falls_[node] = true;
    return;
  }
  Open& open = open_.back();
  edge(open.head, node + 1);
  open.hasElse = true;
  ifsWithoutElse_.pop_back();  // the innermost IF without one is this one
  open.toEnd.push_back(node);
}

void Flow::endIf() {
  const Node node = add(true);
  if (!closeDownTo(Frame::kIf, node, false, false)) return;
  closeTop(node);
}

void Flow::evaluate() { push(Frame::kEvaluate, add(false)); }

void Flow::when() {
  const Node node = add(false);
  if (!closeDownTo(Frame::kEvaluate, node, false, false)) {
    falls_[node] = true;
    return;
  }
  Open& open = open_.back();
  if (!open.hasElse) {
    // The first WHEN: nothing runs before it to jump from.
    open.hasElse = true;
    falls_[node] = true;
    edge(open.head, node);
    return;
  }
  edge(open.head, node + 1);
  open.toEnd.push_back(node);
}

void Flow::endEvaluate() {
  const Node node = add(true);
  if (!closeDownTo(Frame::kEvaluate, node, false, false)) return;
  closeTop(node);
}

void Flow::phrase(bool negated) {
  if (negated && !open_.empty() && open_.back().kind == Frame::kPhrase) {
    const Node node = add(false);
    Open& open = open_.back();
    edge(open.head, node + 1);
    open.hasElse = true;
    open.toEnd.push_back(node);
    return;
  }
  push(Frame::kPhrase, add(true));
}

void Flow::endPhrase() {
  if (open_.empty() || open_.back().kind != Frame::kPhrase) return;
  closeTop(add(true));
}

void Flow::loopStart() { push(Frame::kLoop, add(true)); }

void Flow::loopEnd() {
  const Node node = add(true);
  if (!closeDownTo(Frame::kLoop, node, true, false)) return;
  closeTop(node);
}

Flow::Node Flow::perform(std::string_view target, std::string_view thru) {
  const Node node = add(false);
  jumps_.push_back({node, {std::string(target)}, std::string(thru), true});
  return node;
}

void Flow::performLoops(Node perform) {
  if (perform != kNoNode) edge(perform, perform + 1);
}

void Flow::goTo(const std::vector<std::string>& targets, bool depending) {
  const Node node = add(depending);
  jumps_.push_back({node, targets, {}, false});
}

void Flow::nextSentence() { nextSentence_.push_back(add(false)); }

void Flow::exitLoop(bool cycle) {
  const Node node = add(false);
  const std::vector<std::size_t>& loops = openOf_[static_cast<std::size_t>(Frame::kLoop)];
  if (!loops.empty()) {
    Open& loop = open_[loops.back()];
    if (cycle) {
      edge(node, loop.head);
    } else {
      loop.toEnd.push_back(node);
    }
    return;
  }
  cannotFollow(cycle ? "EXIT PERFORM CYCLE outside an inline PERFORM"
                     : "EXIT PERFORM outside an inline PERFORM");
}

void Flow::exitRange(bool section) {
  const Node node = add(false);
  if (labels_.empty()) {
    cannotFollow(section ? "EXIT SECTION outside a section" : "EXIT PARAGRAPH outside a paragraph");
    return;
  }
  exits_.push_back({node, labels_.size() - 1, section});
}

void Flow::stop() { add(false); }

void Flow::period() {
  // A period that ends nothing is no step of its own.
  if (open_.empty() && nextSentence_.empty()) return;
  const Node node = add(true);
  closeAll(node);
  for (const Node from : nextSentence_) edge(from, node);
  nextSentence_.clear();
}

void Flow::entry() { starts_[add(true)] = true; }

void Flow::cannotFollow(std::string why) {
  if (broken_.empty()) broken_ = std::move(why);
}

bool Flow::finish() {
  if (finished_) return broken_.empty();
  finished_ = true;
  const Node end = add(false);
  closeAll(end);
  for (const Node from : nextSentence_) edge(from, end);
  nextSentence_.clear();
  // Where the range of each label ends: the next label (a paragraph), the next section.
  std::vector<Node> rangeEnd(labels_.size(), end);
  Node nextLabel = end;
  Node nextSection = end;
  for (std::size_t i = labels_.size(); i-- > 0;) {
    rangeEnd[i] = labels_[i].section ? nextSection : nextLabel;
    nextLabel = labels_[i].node;
    if (labels_[i].section) nextSection = labels_[i].node;
  }
  const auto find = [&](const std::string& name) -> const std::vector<std::size_t>* {
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : &found->second;
  };
  for (const Jump& jump : jumps_) {
    for (const std::string& target : jump.targets) {
      const std::vector<std::size_t>* at = find(target);
      if (at == nullptr) {
        cannotFollow(std::string(jump.perform ? "PERFORM" : "GO TO") + " of " + target +
                     ", which is no paragraph or section of the program");
        continue;
      }
      for (const std::size_t label : *at) edge(jump.from, labels_[label].node);
      if (!jump.perform) continue;
      const std::vector<std::size_t>* last = jump.thru.empty() ? at : find(jump.thru);
      if (last == nullptr) {
        cannotFollow("PERFORM THRU " + jump.thru + ", which is no paragraph of the program");
        continue;
      }
      // Back from the end of the range to the statement after the PERFORM.
      for (const std::size_t label : *last) {
        const Node tail = rangeEnd[label] - 1;
        if (falls_[tail]) edge(tail, jump.from + 1);
      }
    }
  }
  for (const Exit& exit : exits_) {
    std::size_t label = exit.label;
    if (exit.section) {
      while (label > 0 && !labels_[label].section) --label;
      if (!labels_[label].section) {
        cannotFollow("EXIT SECTION outside a section");
        continue;
      }
    }
    // To the last step of the range, which returns to a PERFORM or goes on.
    edge(exit.from, rangeEnd[label] - 1);
  }
  // Forward from the starts. A paragraph nothing leads to may be entered some way the text
  // does not show (HANDLE CONDITION, say): it is not reached, and its statements keep every
  // value.
  std::vector<Node>& succStart = succStart_;
  succStart.assign(falls_.size() + 1, 0);
  for (const auto& [from, to] : edges_) {
    if (to < size()) ++succStart[from + 1];
  }
  for (std::size_t i = 1; i < succStart.size(); ++i) succStart[i] += succStart[i - 1];
  std::vector<Node>& succ = succ_;
  succ.assign(succStart.back(), 0);
  {
    std::vector<Node> at(succStart.begin(), succStart.end() - 1);
    for (const auto& [from, to] : edges_) {
      if (to < size()) succ[at[from]++] = to;
    }
  }
  cutPerformedFalls(rangeEnd);
  reached_.assign(falls_.size(), false);
  startNodes_.clear();
  for (Node n = 0; n < size(); ++n) {
    if (starts_[n]) startNodes_.push_back(n);
  }
  std::vector<Node> work = startNodes_;
  while (!work.empty()) {
    const Node node = work.back();
    work.pop_back();
    if (reached_[node]) continue;
    reached_[node] = true;
    if (falls_[node] && node + 1 < size() && !reached_[node + 1]) work.push_back(node + 1);
    for (Node i = succStart[node]; i < succStart[node + 1]; ++i) {
      if (!reached_[succ[i]]) work.push_back(succ[i]);
    }
  }
  edges_.clear();
  edges_.shrink_to_fit();
  return broken_.empty();
}

void Flow::cutPerformedFalls(const std::vector<Node>& rangeEnd) {
  // The ranges PERFORMs run: the fall from one node to the next inside one is kept.
  std::vector<int> inside(falls_.size() + 1, 0);
  std::vector<std::uint8_t> performs(falls_.size(), 0);
  std::vector<Node> tails;
  std::vector<Node> work;
  for (Node n = 0; n < size(); ++n) {
    if (starts_[n]) work.push_back(n);
  }
  for (const Jump& jump : jumps_) {
    if (!jump.perform) {
      // A GO TO may leave a performed range: where it leads, no PERFORM may be running.
      for (const std::string& target : jump.targets) {
        const auto found = byName_.find(target);
        if (found == byName_.end()) continue;
        for (const std::size_t label : found->second) work.push_back(labels_[label].node);
      }
      continue;
    }
    performs[jump.from] = 1;
    const auto first = byName_.find(jump.targets.front());
    const auto last = byName_.find(jump.thru.empty() ? jump.targets.front() : jump.thru);
    if (first == byName_.end() || last == byName_.end()) continue;
    for (const std::size_t from : first->second) {
      for (const std::size_t to : last->second) {
        const Node begin = labels_[from].node;
        const Node end = rangeEnd[to];
        if (end > begin + 1) {
          ++inside[begin];
          --inside[end - 1];
        }
      }
    }
    for (const std::size_t to : last->second) tails.push_back(rangeEnd[to] - 1);
  }
  if (tails.empty()) return;
  // Where control comes with no PERFORM running: from the starts and the GO TO targets, each
  // PERFORM taken as done.
  std::vector<std::uint8_t> free(falls_.size(), 0);
  while (!work.empty()) {
    const Node node = work.back();
    work.pop_back();
    if (free[node] != 0) continue;
    free[node] = 1;
    const auto visit = [&](Node to) {
      if (to < size() && free[to] == 0) work.push_back(to);
    };
    if (falls_[node] || performs[node] != 0) visit(node + 1);
    if (performs[node] != 0) continue;
    for (Node i = succStart_[node]; i < succStart_[node + 1]; ++i) visit(succ_[i]);
  }
  // The end of a performed range that only a PERFORM reaches returns; it does not also fall
  // into the next paragraph.
  int depth = 0;
  std::vector<std::uint8_t> covered(falls_.size(), 0);
  for (Node n = 0; n < size(); ++n) {
    depth += inside[n];
    covered[n] = depth > 0;
  }
  for (const Node tail : tails) {
    if (tail < size() && free[tail] == 0 && covered[tail] == 0) falls_[tail] = 0;
  }
}

namespace {

std::uint64_t bitsOf(std::uint8_t base, std::uint8_t width) {
  const std::uint64_t ones = width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
  return ones << base;
}

}  // namespace

bool Flow::reachingAll(const std::vector<Mark>& marks, std::uint64_t starts,
                       std::vector<std::uint64_t>& in, std::size_t& budget) {
  if (succStart_.size() != falls_.size() + 1) return false;
  const Node nodes = size();
  if (kills_.size() != nodes) {
    kills_.assign(nodes, 0);
    gens_.assign(nodes, 0);
  }
  // Each node as a whole, per item: the last kill of the item in it, and the definitions
  // after it.
  for (const Mark& mark : marks) {
    const std::uint64_t item = bitsOf(mark.base, mark.width);
    const std::uint64_t bit = std::uint64_t{2} << (mark.base + mark.def);
    if (mark.kill || !mark.partial) {
      kills_[mark.node] |= item;
      gens_[mark.node] = (gens_[mark.node] & ~item) | (mark.kill ? 0 : bit);
    } else {
      gens_[mark.node] |= bit;
    }
  }
  in.assign(nodes, 0);
  dirty_.assign((nodes + 63) / 64, 0);
  const auto mark = [&](Node node) { dirty_[node / 64] |= std::uint64_t{1} << (node % 64); };
  for (const Node node : startNodes_) {
    in[node] = starts;
    mark(node);
  }
  // A definition gives its bits whatever reaches it.
  for (const Mark& m : marks) {
    if (!m.kill && reached_[m.node]) mark(m.node);
  }
  // Sweeps in text order, where most edges lead: a node is taken again only when its set
  // grew, and each set only grows, by at most 64 bits. The order of the sweeps changes
  // nothing of the answer, the least solution.
  bool whole = true;
  bool again = true;
  while (again && whole) {
    again = false;
    for (std::size_t word = 0; word < dirty_.size() && whole; ++word) {
      while (dirty_[word] != 0) {
        const Node node =
            static_cast<Node>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(dirty_[word])));
        dirty_[word] &= dirty_[word] - 1;
        if (budget == 0) {
          whole = false;
          break;
        }
        --budget;
        const std::uint64_t out = (in[node] & ~kills_[node]) | gens_[node];
        const auto pass = [&](Node to) {
          if ((in[to] | out) != in[to]) {
            in[to] |= out;
            mark(to);
            if (to / 64 < word) again = true;
          }
        };
        if (falls_[node] && node + 1 < nodes) pass(node + 1);
        for (Node i = succStart_[node]; i < succStart_[node + 1]; ++i) pass(succ_[i]);
      }
    }
  }
  for (const Mark& m : marks) {
    kills_[m.node] = 0;
    gens_[m.node] = 0;
  }
  return whole;
}

std::uint64_t Flow::reachingStep(const std::vector<std::uint64_t>& in,
                                 const std::vector<Mark>& marks, Node node, std::uint32_t order,
                                 std::uint8_t base, std::uint8_t width) {
  std::uint64_t state = node < in.size() ? (in[node] & bitsOf(base, width)) >> base : 0;
  auto mark = std::lower_bound(marks.begin(), marks.end(), node,
                               [](const Mark& m, Node n) { return m.node < n; });
  for (; mark != marks.end() && mark->node == node && mark->order < order; ++mark) {
    const std::uint64_t bit = std::uint64_t{2} << mark->def;
    if (mark->kill) {
      state = 0;
    } else {
      state = mark->partial ? state | bit : bit;
    }
  }
  return state;
}

}  // namespace quorvel::cobol
