/*
 * Checks that a named parameter marker used more than once in one statement gets its value at
 * every use. It covers queries that return a row and statements run through ExecSQL, on each
 * backend the fixture is instantiated for.
 */
#include <gtest/gtest.h>

#include "DbTestSupport.h"

namespace {

class ParameterMarkerTest : public dbtest::DataModuleTest {
 protected:
  // The first row of the statement, field by field.
  std::vector<std::string> FirstRow(const std::string& statement, const db::Params& params) {
    db::Query query(dm->MSConnection1);
    query.SetSQL(statement);
    query.Open(params);
    std::vector<std::string> values;
    for (const std::string& field : query.FieldNames()) {
      // A field with no value reads as the text NULL, so each row can be compared as a plain
      // vector of strings.
      values.push_back(query.FieldValue(field).value_or("NULL"));
    }
    return values;
  }
};

TEST_P(ParameterMarkerTest, EveryUseOfANameIsBound) {
  using Row = std::vector<std::string>;
  // Both uses of :a must be bound, and each takes the same value.
  EXPECT_EQ(FirstRow("select :a as x, :a as y", {{"a", "7"}}), (Row{"7", "7"}));
  // Names that a renamed use could take, quotes and casts are left as they are.
  EXPECT_EQ(FirstRow("select :a as x, :a_2 as y, :a as z, ':a' as q, :b as w, :a||'::' as v",
                     {{"a", "1"}, {"a_2", "2"}, {"b", "3"}}),
            (Row{"1", "2", "1", ":a", "3", "1::"}));
  // A parameter the statement never names is not an error and changes nothing in the result.
  EXPECT_EQ(FirstRow("select 1 as x", {{"unused", "2"}}), Row{"1"});
}

TEST_P(ParameterMarkerTest, RepeatedNamesWorkInStatementsWithoutResult) {
  db::Query query(dm->MSConnection1);
  query.SetSQL("create table pairs (x varchar(20), y varchar(20))");
  query.ExecSQL();
  query.SetSQL("insert into pairs (x, y) values (:v, :v)");
  // The same name appears twice in the VALUES list; the select below then reads the stored row
  // back with :v used twice again.
  query.ExecSQL({{"v", "same"}});
  EXPECT_EQ(FirstRow("select x, y from pairs where x = :v and y = :v", {{"v", "same"}}),
            (std::vector<std::string>{"same", "same"}));
}

INSTANTIATE_ON_BOTH_BACKENDS(ParameterMarkerTest);

}  // namespace
