#ifndef QUORVEL_VIEW_FRONT_CSD_READER_H
#define QUORVEL_VIEW_FRONT_CSD_READER_H

#include <string>
#include <string_view>
#include <vector>

// The CSD reader: the transactions and programs that DFHCSDUP commands define. It reads text
// it is given and does no I/O.
namespace quorvel::view::csd {

struct Transaction {
  std::string name;
  std::string group;
  std::string program;       // empty when the definition names none (a remote transaction)
  unsigned line = 0;         // of its DEFINE
  unsigned programLine = 0;  // of its PROGRAM(), where it has one
  unsigned programColumn = 0;
};

struct Program {
  std::string name;
  std::string group;
  unsigned line = 0;  // of its DEFINE
};

struct Note {
  unsigned line = 0;
  std::string message;
};

struct Result {
  std::vector<Transaction> transactions;  // in the order defined
  std::vector<Program> programs;
  std::vector<Note> notes;
};

// Reads the DFHCSDUP commands of `text`, whose first line is line `firstLine`:
// DEFINE TRANSACTION(T) GROUP(G) PROGRAM(P) and DEFINE PROGRAM(P) GROUP(G), their attributes in
// any order and across lines, keywords in any letter case and abbreviated as DFHCSDUP takes
// them (DEF, TRANS, PROG, G). A command begins with its verb as the first word of a line and
// runs to the next command; a value in parentheses may span lines. Lines beginning with '*'
// are comments, and JCL lines (// and /*) are passed over. Columns 73 to 80 are ignored. Other
// commands (ADD, LIST, DEFINE FILE, ...) are read over. A name longer than CICS allows (4
// characters for a transaction, 8 for a program or a group) is left out with a note. Bad input
// gives a note, never a failure.
Result readCsd(std::string_view text, unsigned firstLine = 1);

}  // namespace quorvel::view::csd

#endif  // QUORVEL_VIEW_FRONT_CSD_READER_H
