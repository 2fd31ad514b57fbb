/*
 * Entry point of the demo tool: it reads a folder, an optional --calls count and --show-menus,
 * builds the demo folder, and then, if asked, shows every menu entry in the folder's forms. It
 * returns 2 on bad arguments, 1 when building or editing throws, and 0 otherwise.
 */
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "DemoData.h"
#include "MenuLayouts.h"

namespace {

constexpr int kDefaultCalls = 20000;

int Usage() {
  std::cerr << "usage: brimcade-demo DIR [--calls N] [--show-menus]\n"
               "  writes a demo program folder at DIR (settings, folders, database with N calls,\n"
               "  default 20000); its database and settings file are replaced. --show-menus\n"
               "  shows every menu entry in the layouts of DIR/forms.\n";
  return 2;
}

bool ParseCount(const char* text, int& count) {
  const char* end = text + std::strlen(text);
  auto [ptr, error] = std::from_chars(text, end, count);
  // from_chars must use up the whole text and give a count of zero or more, so "12x", "-3" and
  // numbers too large for an int are rejected.
  return error == std::errc() && ptr == end && count >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  int calls = kDefaultCalls;
  bool showMenus = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--show-menus") {
      showMenus = true;
    } else if (arg == "--calls") {
      if (++i == argc || !ParseCount(argv[i], calls)) return Usage();
    } else if (folder.empty() && !arg.starts_with("-")) {
      folder = arg;
    } else {
      return Usage();
    }
  }
  if (folder.empty()) return Usage();
  try {
    demo::BuildDemoFolder(folder, calls);
    // The layouts are edited only after the folder has been built without error.
    if (showMenus) demo::ShowEveryMenuEntry(std::filesystem::path(folder) / "forms");
  } catch (const std::exception& error) {
    std::cerr << "brimcade-demo: " << error.what() << "\n";
    return 1;
  }
  std::cout << "Demo program folder written at " << folder << " with " << calls << " calls\n";
  return 0;
}
