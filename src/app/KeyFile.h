#pragma once
#include <string>

// The program's secret: `size` random bytes in the file at `path`, made once (O_EXCL, mode 0600)
// by whichever process needs it first. A process that finds the file still being written waits
// until it is whole. Throws std::runtime_error naming the file when it can be neither made nor
// read whole; the secret itself is never part of a message.
std::string ReadOrCreateKeyFile(const std::string& path, size_t size);
