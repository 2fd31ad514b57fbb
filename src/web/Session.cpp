#include "web/Session.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace web {
namespace {

// The characters that may stand unencoded in an extended header parameter.
bool IsAttributeChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::string AttachmentDisposition(const std::string& downloadName) {
  std::string fallback;
  std::string encoded;
  for (const char c : downloadName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    // One stand-in for each character outside plain ASCII, at its first byte.
    if (byte < 0x80 || byte >= 0xC0) {
      fallback += byte >= 0x80 || c == '"' || c == '\\' || c == '%' ? '_' : c;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", byte);
    encoded += IsAttributeChar(c) ? std::string(1, c) : std::string(hex);
  }
  std::string header = "attachment; filename=\"" + fallback + "\"";
  if (fallback != downloadName) header += "; filename*=UTF-8''" + encoded;
  return header;
}

Session::Session(std::string id, std::vector<std::string> startParameters,
                 std::unique_ptr<TIWUserSession> userSession)
    : id_(std::move(id)),
      startParameters_(std::move(startParameters)),
      userSession_(std::move(userSession)) {
  Touch();
}

// Pages go before the session object, and may still reach their data module while they go.
Session::~Session() {
  CurrentSessionScope scope(userSession_.get());
  released_.clear();
  active_.reset();
}

void Session::ShowPage(std::unique_ptr<Page> next) {
  if (active_ && !authenticated_) throw std::runtime_error("Please log in first.");
  if (active_) released_.push_back(std::move(active_));
  active_ = std::move(next);
}

void Session::ShowMessage(const std::string& text) {
  alerts_.push_back(text);
}

void Session::SendFile(const std::string& path, const std::string& downloadName) {
  const std::string fileName = std::filesystem::path(path).filename().string();
  if (!std::ifstream(path, std::ios::binary) || std::filesystem::is_directory(path)) {
    throw std::runtime_error("Cannot open file \"" + fileName + "\".");
  }
  outcome_ = {Outcome::Kind::File, path, {}, {}};
  outcome_.headers.emplace_back(
      "Content-Disposition", AttachmentDisposition(downloadName.empty() ? fileName : downloadName));
  if (!requestName_.empty()) {
    outcome_.headers.emplace_back(
        "Set-Cookie", "QVANSWER=" + requestName_ + "; Path=/; Max-Age=60; SameSite=Lax");
  }
}

void Session::SetRequestName(const std::string& name) {
  const bool plain =
      name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
  requestName_ = plain ? name : std::string();
}

void Session::Terminate(const std::string& text) {
  outcome_ = {Outcome::Kind::Terminated, {}, text, {}};
}

Session::Outcome Session::TakeOutcome() {
  return std::exchange(outcome_, Outcome{});
}

std::vector<std::string> Session::TakeAlerts() {
  return std::exchange(alerts_, {});
}

void Session::FreeReleasedPages() {
  released_.clear();
}

}  // namespace web
