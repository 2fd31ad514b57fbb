#pragma once
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "web/Component.h"

namespace web {

// Where the layouts live: forms/ in the program folder, or the project's own forms/ when the
// program folder has none (a build tree).
std::string FormsFolder();

// A layout file of FormsFolder() (or an absolute path), parsed; read again when the file changes.
// Throws std::runtime_error when it is missing or no valid layout.
std::shared_ptr<const nlohmann::json> LoadLayout(const std::string& fileName);

// Builds a component and its children from their layout entry.
std::unique_ptr<Component> CreateComponent(const nlohmann::json& entry);

}  // namespace web
