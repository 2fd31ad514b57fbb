#pragma once
#include <string>

namespace web {

// One entry of a check list, as list fillers fill it and the page posts it back.
struct CheckListItem {
  std::string text;
  bool checked = false;
};

}  // namespace web
