#ifndef QUORVEL_TESTS_VIEW_SQLITE_TEST_SUPPORT_H
#define QUORVEL_TESTS_VIEW_SQLITE_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace quorvel::view::testing {

// The rows that the statements `sql` give in the database `path`, read only, as the sqlite3
// shell prints them by default: the values of a row joined by '|', NULL as nothing, each row
// on a line. A database or statement SQLite refuses fails the test.
inline std::string sqliteRows(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string rows;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << path << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  const char* next = sql.c_str();
  while (*next != '\0') {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, next, -1, &statement, &next) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      break;
    }
    if (statement == nullptr) continue;  // only a comment or spaces were left
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const unsigned char* value = sqlite3_column_text(statement, c);
        if (c > 0) rows += '|';
        if (value != nullptr) rows += reinterpret_cast<const char*>(value);
      }
      rows += '\n';
    }
    if (status != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

}  // namespace quorvel::view::testing

#endif  // QUORVEL_TESTS_VIEW_SQLITE_TEST_SUPPORT_H
