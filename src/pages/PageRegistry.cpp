/*
 * Keeps a map from page name to factory, guarded by one mutex. Registering under a name that is
 * already taken replaces its factory.
 */
#include "pages/PageRegistry.h"

#include <map>
#include <mutex>

namespace pages {
namespace {

std::mutex registryLock;
std::map<std::string, PageFactory>& Registry() {
  // The map is built on first use, so registering works whatever order static initialisation runs
  // in.
  static std::map<std::string, PageFactory> registry;
  return registry;
}

}  // namespace

PageNotAvailable::PageNotAvailable(const std::string& className)
    : std::runtime_error("The page " + className + " is not available in this installation.") {}

void RegisterPage(const std::string& className, PageFactory factory) {
  std::lock_guard<std::mutex> guard(registryLock);
  Registry()[className] = std::move(factory);
}

std::unique_ptr<web::Page> CreatePage(const std::string& className, web::Session& owner) {
  PageFactory factory;
  {
    std::lock_guard<std::mutex> guard(registryLock);
    const auto found = Registry().find(className);
    if (found == Registry().end()) throw PageNotAvailable(className);
    // The factory is copied out and run after the lock is released, so a page constructor that
    // creates another page cannot deadlock on the mutex.
    factory = found->second;
  }
  return factory(owner);
}

}  // namespace pages
