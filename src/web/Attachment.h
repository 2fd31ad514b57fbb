#pragma once
#include <string>

namespace web {

// The Content-Disposition of an attachment saved under `downloadName`: a plain ASCII name as
// it is, any other also in UTF-8 (RFC 6266), control characters left out.
std::string AttachmentDisposition(const std::string& downloadName);

// A page's name for one of its requests is up to 32 letters and digits; anything else is none.
bool IsRequestName(const std::string& name);

// The Set-Cookie value that tells the page that the answer to its request `requestName` has
// arrived: the page watches for the cookie QVANSWER while an attachment comes.
std::string AnsweredCookie(const std::string& requestName);

}  // namespace web
