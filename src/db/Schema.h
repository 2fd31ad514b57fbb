#pragma once
#include "db/Database.h"

namespace db {

// Creates the recorder's tables, with the indexes the searches need, in an empty SQLite database
// (through either engine). Equality of DDIs and extensions ignores trailing blanks as SQL Server's
// does.
void CreateSchema(Connection& connection);

}  // namespace db
