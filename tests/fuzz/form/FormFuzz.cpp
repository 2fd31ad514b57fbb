// Decodes any bytes as the server decodes request text: a posted form, a query, a Cookie header
// and a Range header. The form then goes to a page with a component of every kind, as a post of
// the shown page does. Decoded fields encode back to the same fields; a range lies within the
// file; a value that a component cannot take is an InputError, and the page stays whole: it
// renders, and what it renders posts back without error.
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "WebTestSupport.h"
#include "web/Grid.h"
#include "web/HttpText.h"
#include "web/Lists.h"
#include "web/Media.h"
#include "web/Timer.h"

namespace {

std::string Encoded(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

void CheckForm(std::string_view body, const web::FormValues& values) {
  std::string again;
  for (const auto& [name, value] : values) {
    again += (again.empty() ? "" : "&") + Encoded(name) + "=" + Encoded(value);
  }
  if (web::ParseFormBody(again) != values) fuzz::Fail("form fields do not encode back");
  const std::vector<std::string> fields = web::QueryFields("/?" + std::string(body));
  std::string query = "/?";
  for (const std::string& field : fields) query += "&" + Encoded(field);
  if (web::QueryFields(query) != fields) fuzz::Fail("query fields do not encode back");
}

void CheckHeaders(std::string_view text) {
  const std::string cookie = web::CookieValue(text, "QVKEY");
  if (cookie.find(';') != std::string::npos || text.find(cookie) == std::string_view::npos) {
    fuzz::Fail("cookie value " + cookie);
  }
  for (const uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{4096}, UINT64_MAX / 2}) {
    const web::ByteRange range = web::RequestedRange(text, size);
    const bool fits =
        range.kind == web::ByteRange::Kind::Part
            ? range.length > 0 && range.first < size && range.length <= size - range.first
            : range.first == 0 &&
                  range.length == (range.kind == web::ByteRange::Kind::Whole ? size : 0);
    if (!fits) fuzz::Fail("range outside a file of " + std::to_string(size) + " bytes");
  }
}

// An attribute's text as written in a tag; nothing when the tag lacks it.
std::optional<std::string> Attribute(std::string_view tag, std::string_view name) {
  const size_t at = tag.find(" " + std::string(name) + "=\"");
  if (at == std::string_view::npos) return std::nullopt;
  const size_t start = at + name.size() + 3;
  return std::string(tag.substr(start, tag.find('"', start) - start));
}

// The named inputs of a rendered page that are not disabled, ticked where they tick, with their
// values as written, as a browser posts them when nothing was touched (a regex walk would slow the
// run tenfold).
web::FormValues PostedInputs(const std::string& html) {
  web::FormValues fields;
  for (size_t at = html.find("<input "); at != std::string::npos;
       at = html.find("<input ", at + 1)) {
    const std::string_view tag = std::string_view(html).substr(at, html.find('>', at) - at);
    const auto name = Attribute(tag, "name");
    const std::string type = Attribute(tag, "type").value_or("text");
    const bool ticked =
        (type != "checkbox" && type != "radio") || tag.find(" checked") != std::string_view::npos;
    if (name && ticked && tag.find(" disabled") == std::string_view::npos) {
      fields[*name] = Attribute(tag, "value").value_or("on");
    }
  }
  return fields;
}

struct Files {
  Files() { std::ofstream(folder.path + "send.txt") << "sent"; }
  fuzz::ScratchFolder folder;
};

// A page in the state that the tests' pages reach: grids with rows, a list with items, the
// timer running and the player playing.
std::unique_ptr<webtest::TestPage> FilledPage(web::Session& session, const Files& files) {
  auto page = std::make_unique<webtest::TestPage>(session);
  page->fileToSend = files.folder.path + "send.txt";
  for (const char* name : {"Grid1", "Grid2"}) {
    auto& grid = page->Find<web::Grid>(name);
    grid.SetTotalRows(7);
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < static_cast<int>(grid.Columns.size()); ++column) {
        grid.SetCell(column, row, row == 3 ? "" : std::to_string((row * 37 + column) % 11));
      }
    }
  }
  page->Find<web::CheckList>("List1").Items = {{"a", false}, {"b", true}, {"c", false}};
  page->Find<web::Timer>("Timer1").Enabled = true;
  page->Find<web::MediaPlayer>("Player1").SetFileName(page->fileToSend);
  return page;
}

void PostTo(web::Page& page, const web::FormValues& values) {
  try {
    page.HandlePost(values);
  } catch (const web::InputError&) {
  } catch (const std::runtime_error& error) {
    if (std::string_view(error.what()).substr(0, 4) != "Boom") throw;  // FailClick's own
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Files files;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const web::FormValues values = web::ParseFormBody(text);
  CheckForm(text, values);
  CheckHeaders(text);

  const auto session = webtest::BareSession();
  session->SetAuthenticated(true);
  const auto page = FilledPage(*session, files);
  PostTo(*page, values);
  web::Page& shown = session->ActivePage() ? *session->ActivePage() : *page;
  const std::string html = shown.Render(session->TakeAlerts());
  const web::FormValues back = PostedInputs(html);
  try {
    shown.HandlePost(back);
  } catch (const std::exception& error) {
    fuzz::Fail(std::string("the page's own form is refused: ") + error.what());
  }
  return 0;
}
