/*
 * Issues and checks sign-in cookies. OfProgramFolder shares one signer per program folder, with
 * the key from the key file there, or no key when that file fails. A cookie is named by a hash of
 * the user name and holds "EXPIRY.SIGNATURE", an HMAC-SHA256 over "EXPIRY:user". Valid rebuilds
 * that value to compare it, and AfterLogin issues a fresh cookie and expires the soonest-expiring
 * others.
 */
#include "app/SignInCookies.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "app/KeyFile.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"
#include "web/ServerLog.h"

namespace {

constexpr const char* kCookiePrefix = "QVSIGN_";
constexpr size_t kNameHashDigits = 16;
constexpr size_t kExpiryDigits = 19;  // whole seconds since 1970, in an int64_t

std::string Hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

int64_t SecondsOf(SignInCookies::Clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

// The expiry in a cookie's value ("EXPIRY.SIGNATURE"); nullopt when it has none.
std::optional<int64_t> ExpiryOf(const std::string& value) {
  const size_t dot = value.find('.');
  // A dot past the 19th character means more digits than an int64_t holds, so no parse is tried.
  if (dot == std::string::npos || dot > kExpiryDigits) return std::nullopt;
  return base::ParseWholeNumber(value.substr(0, dot));
}

bool IsSignInCookie(const std::string& name) {
  return name.rfind(kCookiePrefix, 0) == 0;
}

std::shared_ptr<const SignInCookies> LoadProgramFolderSigner() {
  const std::string path = base::ProgramFolder() + "Brimcade.key";
  try {
    return std::make_shared<const SignInCookies>(
        ReadOrCreateKeyFile(path, SignInCookies::kKeyBytes));
  } catch (const std::exception& error) {
    web::LogServerError(std::string(error.what()) +
                        ". Sign-in cookies are off: failed logins of a user name slow its "
                        "logins in every browser alike.");
    // With the keyless signer, AfterLogin issues nothing and Valid refuses everything, so logins
    // go on without cookies.
    return std::make_shared<const SignInCookies>(std::string());
  }
}

}  // namespace

SignInCookies::SignInCookies(std::string key) : key_(std::move(key)) {}

SignInCookies::~SignInCookies() {
  OPENSSL_cleanse(key_.data(), key_.size());
}

// The key belongs to the program folder; a process serves one, but tests move between them.
std::shared_ptr<const SignInCookies> SignInCookies::OfProgramFolder() {
  static std::mutex lock;
  static std::string folder;
  static std::shared_ptr<const SignInCookies> signer;
  std::lock_guard<std::mutex> guard(lock);
  // Loads again only when the program folder changed since the last call; otherwise every caller
  // shares one signer, and a failing key file is logged once per folder.
  if (!signer || folder != base::ProgramFolder()) {
    folder = base::ProgramFolder();
    signer = LoadProgramFolderSigner();
  }
  return signer;
}

std::string SignInCookies::CookieName(const std::string& user) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(user.data()), user.size(), digest);
  // The first 8 bytes of the name's SHA-256 give 16 hex digits, so each name always maps to one
  // cookie name.
  return kCookiePrefix + Hex(digest, kNameHashDigits / 2);
}

std::string SignInCookies::Signature(const std::string& user, const std::string& expiry) const {
  const std::string message = expiry + ":" + user;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
            &size)) {
    throw std::runtime_error("A sign-in cookie could not be signed.");
  }
  return Hex(digest, size);
}

bool SignInCookies::Valid(const std::string& user, const std::string& value,
                          Clock::time_point now) const {
  const auto expiry = ExpiryOf(value);
  // Refuses at once without a key, without a parsable expiry, or at or past the expiry second.
  if (!HasKey() || !expiry || *expiry <= SecondsOf(now)) return false;
  // The expiry text is reused as the cookie carries it, not reformatted, so the signature is
  // checked over exactly those characters.
  const std::string expiryText = value.substr(0, value.find('.'));
  const std::string expected = expiryText + "." + Signature(user, expiryText);
  // CRYPTO_memcmp takes the same time wherever the bytes differ; the size check comes first
  // because it reads expected.size() bytes of both.
  return value.size() == expected.size() &&
         CRYPTO_memcmp(value.data(), expected.data(), expected.size()) == 0;
}

std::vector<SignInCookies::Cookie> SignInCookies::AfterLogin(const std::string& user,
                                                             const Held& held,
                                                             Clock::time_point now) const {
  if (!HasKey()) return {};
  const std::string name = CookieName(user);
  const std::string expiry = std::to_string(SecondsOf(now + kLife));
  std::vector<Cookie> set = {{name, expiry + "." + Signature(user, expiry), kLife}};
  std::vector<std::pair<int64_t, std::string>> others;  // expiry (0: none) and name
  for (const auto& [cookie, value] : held) {
    if (IsSignInCookie(cookie) && cookie != name) {
      others.emplace_back(ExpiryOf(value).value_or(0), cookie);
    }
  }
  if (others.size() < kMostPerBrowser) return set;
  std::sort(others.begin(), others.end());
  // Only the cookies to remove are left in `others`. With 25 others, the 6 that expire soonest go,
  // counting those with no readable expiry (0) first. The 19 that stay plus the new cookie make
  // 20.
  others.resize(others.size() - (kMostPerBrowser - 1));
  // An empty value with max age 0 tells the browser to delete the cookie.
  for (const auto& [expires, cookie] : others) set.push_back({cookie, "", std::chrono::seconds(0)});
  return set;
}
