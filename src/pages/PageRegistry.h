#pragma once
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "web/Page.h"

namespace pages {

using PageFactory = std::function<std::unique_ptr<web::Page>(web::Session& owner)>;

// Opening a page whose class has not been registered.
class PageNotAvailable : public std::runtime_error {
 public:
  explicit PageNotAvailable(const std::string& className);
};

// Page classes by name, filled once at start-up by RegisterPages.
void RegisterPage(const std::string& className, PageFactory factory);
std::unique_ptr<web::Page> CreatePage(const std::string& className, web::Session& owner);

// The program's pages; each page class adds itself here with one line.
void RegisterPages();

// The first page of every session.
constexpr const char* kStartPage = "TIWfLogin";

}  // namespace pages
