#pragma once
#include <string>

namespace recordings {

struct RunOptions {
  bool Quoted = false;
  bool SearchProgramFolder = false;
  bool Wait = false;
  bool MinimiseOwner = false;  // there is no owner window here; accepted and ignored
  void* OwnerWindow = nullptr;
};

}  // namespace recordings
