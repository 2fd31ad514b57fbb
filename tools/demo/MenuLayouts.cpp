/*
 * Rewrites each .json layout in a folder so that every child of any component named IWRegion8 gets
 * "visible": true, searching at any depth. Each file is parsed, walked recursively and written
 * back in place, indented by two spaces.
 */
#include "MenuLayouts.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace demo {
namespace {

namespace fs = std::filesystem;

void ShowMenuIn(nlohmann::ordered_json& components) {
  for (auto& component : components) {
    if (component.value("name", "") == "IWRegion8") {
      for (auto& entry : component["children"]) entry["visible"] = true;
    }
    if (component.contains("children")) ShowMenuIn(component["children"]);
  }
}

}  // namespace

void ShowEveryMenuEntry(const fs::path& forms) {
  for (const auto& file : fs::directory_iterator(forms)) {
    if (file.path().extension() != ".json") continue;
    std::ifstream in(file.path());
    // Parsing without exceptions turns a malformed file into a discarded value, so the error below
    // can name the file; ordered_json keeps the keys in their file order when rewritten.
    auto layout = nlohmann::ordered_json::parse(in, nullptr, false);
    if (layout.is_discarded() || !layout.contains("components")) {
      throw std::runtime_error("cannot read the layout " + file.path().string());
    }
    ShowMenuIn(layout["components"]);
    std::ofstream out(file.path(), std::ios::trunc);
    out << layout.dump(2) << "\n";
    if (!out) throw std::runtime_error("cannot write " + file.path().string());
  }
}

}  // namespace demo
