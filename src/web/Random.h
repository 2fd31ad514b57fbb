#pragma once
#include <string>

namespace web {

// Hex text of `bytes` bytes from the kernel's cryptographic random source.
std::string RandomToken(size_t bytes = 16);

}  // namespace web
