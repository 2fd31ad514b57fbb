#pragma once
#include <string>

#include "base/Settings.h"

namespace reports {

// The definition file of report `number`: VR/rpt/N.txt in the program folder.
std::string ReportFilePath(int number);

// An integer key of a definition file: decimal or "0x", within 32 bits; anything else, and a
// missing key, reads as `fallback`.
int ReadDefinitionInt(const base::IniFile& definition, const std::string& section,
                      const std::string& key, int fallback);

// What section Report says about the values offered for ticking.
struct FilterSource {
  std::string filter;       // Filter: the expression whose values are listed and tested
  std::string strDistinct;  // StrDistinct: words between select and the expression
  std::string table;        // Table: the text after from
};
FilterSource ReadFilterSource(const base::IniFile& definition);

// The statement that lists the filter values, every one with the tick '1'. It is made of the
// definition's text only.
std::string FilterValueStatement(const FilterSource& source);

}  // namespace reports
