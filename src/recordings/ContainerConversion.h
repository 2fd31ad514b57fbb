#pragma once
#include <string>

#include "recordings/ConversionLog.h"

namespace recordings {

// Converts a container recording (a path holding ".KVX") into a WAV file at `target` through the
// outside converter VR/Player/ConvertFile, whose work files are shared by every session: a whole
// conversion holds a process-wide lock of its own. A path without ".KVX" does nothing. The target
// is replaced atomically, and only when the converter wrote its output; a recording that cannot
// be copied is logged and the converter does not run.
void ConvertContainerFile(const std::string& source, const std::string& target, const LogLine& log);

}  // namespace recordings
