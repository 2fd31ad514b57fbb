#include "WebTestSupport.h"

#include <optional>
#include <regex>

namespace webtest {

TestPage::TestPage(web::Session& owner, std::vector<std::string>* sharedCalls)
    : web::Page(owner, BRIMCADE_WEB_TESTS "forms/TestPage.json"),
      calls(sharedCalls ? *sharedCalls : ownCalls) {
  Bind("Button1Click", [this](const web::Event& e) { calls.push_back("click " + e.sender); });
  Bind("Link1Click", [this](const web::Event& e) { calls.push_back("click " + e.sender); });
  Bind("Timer1Timer", [this](const web::Event& e) {
    Find<web::Timer>("Timer1").Enabled = false;
    calls.push_back("tick " + e.sender);
  });
  Bind("FailClick", [](const web::Event&) { throw std::runtime_error("Boom <b>\"x\""); });
  Bind("SendClick", [this](const web::Event&) { Owner().SendFile(fileToSend, downloadName); });
  Bind("ReadClick", [this](const web::Event&) {
    const auto& date = Find<web::DateSelector>("Date1");
    calls.push_back("read " + std::to_string(date.Day()) + "/" + std::to_string(date.Month()) +
                    " " + Find<web::TimeEdit>("Time1").Text());
  });
  Bind("LogoutClick", [this](const web::Event&) { Owner().Terminate("Application Closed"); });
  Bind("SwitchClick",
       [this](const web::Event&) { ShowForm(std::make_unique<TestPage>(Owner(), &calls)); });
  Bind("Grid1ImageClick", [this](const web::Event& e) {
    calls.push_back("image " + std::to_string(e.row) + " " + std::to_string(e.column));
  });
  Bind("Player1HTMLTag", [](const web::Event& e) {
    e.tag->Add("autostart", "true");
    if (whileRendering) whileRendering();
  });
}

std::unique_ptr<web::Session> BareSession(std::vector<std::string> startParameters) {
  return std::make_unique<web::Session>("test", std::move(startParameters), nullptr);
}

std::string PageToken(const std::string& html) {
  static const std::regex kToken("name=\"__page\" value=\"([0-9a-f]+)\"");
  std::smatch match;
  return std::regex_search(html, match, kToken) ? match[1].str() : std::string();
}

web::FormValues PostedFields(const std::string& html) {
  static const std::regex kInput("<input\\b[^>]*>");
  const auto attribute = [](const std::string& tag, const std::string& name) {
    const std::regex pattern(" " + name + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(tag, match, pattern) ? std::optional(match[1].str()) : std::nullopt;
  };
  web::FormValues fields;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kInput);
       it != std::sregex_iterator(); ++it) {
    const std::string tag = it->str();
    const auto name = attribute(tag, "name");
    const std::string type = attribute(tag, "type").value_or("text");
    if (name && tag.find(" disabled") == std::string::npos &&
        (type == "text" || type == "password" || type == "hidden")) {
      fields[*name] = attribute(tag, "value").value_or("");
    }
  }
  return fields;
}

void Browser::Remember(const httplib::Result& result) {
  if (!result) return;
  const std::string setCookie = result->get_header_value("Set-Cookie");
  if (!setCookie.empty()) {
    const std::string pair = setCookie.substr(0, setCookie.find(';'));
    cookie_ = pair.substr(pair.find('=') + 1);
  }
  const std::string token = PageToken(result->body);
  if (!token.empty()) token_ = token;
}

httplib::Result Browser::Get(const std::string& path, httplib::Headers headers) {
  if (!cookie_.empty()) headers.emplace("Cookie", "QVSESSION=" + cookie_);
  auto result = http_.Get(path, headers);
  Remember(result);
  return result;
}

httplib::Result Browser::PostWithToken(const std::string& token, const std::string& event) {
  httplib::Headers headers;
  if (!cookie_.empty()) headers.emplace("Cookie", "QVSESSION=" + cookie_);
  auto result = http_.Post("/", headers, "__page=" + token + "&__event=" + event,
                           "application/x-www-form-urlencoded");
  Remember(result);
  return result;
}

httplib::Result Browser::Post(const std::string& event,
                              const std::vector<std::pair<std::string, std::string>>& fields) {
  httplib::Headers headers;
  if (!cookie_.empty()) headers.emplace("Cookie", "QVSESSION=" + cookie_);
  httplib::Params params{{"__page", token_}, {"__event", event}};
  for (const auto& [name, value] : fields) params.emplace(name, value);
  auto result = http_.Post("/", headers, params);
  Remember(result);
  return result;
}

}  // namespace webtest
