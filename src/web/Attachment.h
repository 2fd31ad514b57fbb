#pragma once
#include <string>

namespace web {

// The Content-Disposition of an attachment saved under `downloadName`: a plain ASCII name as
// it is, any other also in UTF-8 (RFC 6266), control characters left out.
std::string AttachmentDisposition(const std::string& downloadName);

}  // namespace web
