#pragma once
#include <ctime>
#include <string>
#include <vector>

namespace app {

// A list export as the call finder and the reports write it: a title line, the start and end
// date lines, an empty line, then header and row lines in which every field is followed by a
// comma, and a closing empty line. Every line ends with CR LF; the file is windows-1252.
class CsvExport {
 public:
  struct Date {
    int day = 0, month = 0, year = 0;
  };
  struct Saved {
    std::string path;          // the stored file in Temp/Reports
    std::string downloadName;  // name + "DDMMYY HHMMSS" + ".csv"
  };

  CsvExport(const std::string& title, Date start, Date end);

  // Adds a header or row line; each field is written with CsvField and a comma after it.
  void AddFields(const std::vector<std::string>& fields);

  // The file's bytes, closing empty line included.
  std::string Bytes() const;

  // Saves the export in Temp/Reports under a stored name of its own, so that exports of the
  // same name and second (from any session) never share a file. Throws std::runtime_error
  // "Cannot create file <path>" when the folder is missing, the file cannot be written, or
  // `name` holds a character that file names cannot hold.
  Saved Save(const std::string& name, std::time_t now) const;

 private:
  void AddLine(const std::string& line);

  std::string text_;  // the lines so far, in windows-1252
};

// One field: a text that a spreadsheet would run as a formula gets a leading apostrophe, and a
// text holding a comma, a double quote, CR or LF is quoted with its quotes doubled.
std::string CsvField(const std::string& text);

// Local time as "DDMMYY HHMMSS".
std::string ExportTimeStamp(std::time_t now);

}  // namespace app
