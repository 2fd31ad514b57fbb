#pragma once

namespace db {

// From now on, every SQLite connection that the process opens (its own and those of the SQLite
// ODBC driver, which shares the library) compares NOCASE as SQL Server's default collation
// does: letter case and trailing blanks do not count. Other programs that open the database
// (the sqlite3 shell) keep SQLite's own NOCASE, which ignores letter case only.
void CompareNocaseAsSqlServer();

}  // namespace db
