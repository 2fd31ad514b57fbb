#pragma once
#include <filesystem>

namespace demo {

// Shows every entry of the left menu (region IWRegion8) in the page layouts of `forms`, as an
// installation whose users use every page edits them; the shipped layouts hide some. Throws
// when a layout cannot be read or written.
void ShowEveryMenuEntry(const std::filesystem::path& forms);

}  // namespace demo
