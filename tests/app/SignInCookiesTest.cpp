/*
 * Tests ReadOrCreateKeyFile, which returns a key of a requested length from a file and creates
 * that file when it is absent, and SignInCookies, which uses such a key to issue and check
 * per-user cookies. The key tests race eight callers on one path, read a file that grows while it
 * is being read, and give bad paths. The cookie tests check each value against its user, its
 * expiry and its key. They also check that AfterLogin puts the new cookie first and then any
 * cookies to remove.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "TestProgramFolder.h"
#include "app/KeyFile.h"
#include "app/SignInCookies.h"

namespace {

using namespace std::chrono_literals;
using Clock = SignInCookies::Clock;

// path is built from folder.Path(), so folder must stay declared first: members are initialised in
// declaration order.
class KeyFileTest : public ::testing::Test {
 protected:
  testsupport::TestProgramFolder folder{"key-file"};
  const std::string path = folder.Path() + "Brimcade.key";
};

// Processes that start at once (threads here) make the file once and all read its key.
TEST_F(KeyFileTest, IsMadeOnceWithModeSixHundredAndReadByEveryone) {
  std::vector<std::future<std::string>> keys;
  for (int i = 0; i < 8; ++i) {
    // The futures of std::async wait in their destructors, so the path captured by reference
    // outlives every task even if an assertion returns early.
    keys.push_back(std::async(std::launch::async, [&] { return ReadOrCreateKeyFile(path, 32); }));
  }
  const std::string key = keys.front().get();
  EXPECT_EQ(key.size(), 32u);
  // Each task must have read the same key, so no racing caller replaced the file with a second
  // key.
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_EQ(keys[i].get(), key);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // Masking with 0777 keeps only the permission bits, so file type bits do not spoil the
  // comparison.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::ReadFile(path), key);
  // A later call must read the existing file rather than write a new key.
  EXPECT_EQ(ReadOrCreateKeyFile(path, 32), key);
}

TEST_F(KeyFileTest, AFileStillBeingWrittenIsReadOnceWhole) {
  // The file holds 10 of 32 bytes until the writer finishes it after 100 ms, so the call must wait
  // for the full length rather than return or replace the short content.
  testsupport::WriteFile(path, std::string(10, 'k'));
  std::thread writer([&] {
    std::this_thread::sleep_for(100ms);
    testsupport::WriteFile(path, std::string(32, 'k'));
  });
  EXPECT_EQ(ReadOrCreateKeyFile(path, 32), std::string(32, 'k'));
  writer.join();
}

TEST_F(KeyFileTest, AKeyThatCannotBeMadeOrReadIsAnErrorThatNamesTheFile) {
  // A file longer than the requested length is an error, not a key cut down to 32 bytes.
  testsupport::WriteFile(path, std::string(33, 'k'));
  EXPECT_THROW(ReadOrCreateKeyFile(path, 32), std::runtime_error);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  try {
    ReadOrCreateKeyFile(path, 32);
    ADD_FAILURE() << "a folder was read as a key";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path + " cannot be read"), std::string::npos);
  }
  // The folders on this path do not exist, so the file can be neither read nor created.
  EXPECT_THROW(ReadOrCreateKeyFile(folder.Path() + "no/such/folder/Brimcade.key", 32),
               std::runtime_error);
}

class SignInCookiesTest : public ::testing::Test {
 protected:
  SignInCookies cookies{std::string(32, 'k')};
  // Taken once, so every check in a test measures from the same instant.
  Clock::time_point now = Clock::now();

  std::string ValueFor(const std::string& user, Clock::time_point at) {
    // With nothing held, the first cookie returned is the new sign-in cookie for user, issued at
    // `at`.
    return cookies.AfterLogin(user, {}, at).front().value;
  }
};

TEST_F(SignInCookiesTest, OnlyTheNamesOwnUnexpiredCookieOfThisKeyIsValid) {
  const auto set = cookies.AfterLogin("anna", {}, now);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].name, SignInCookies::CookieName("anna"));
  EXPECT_EQ(set[0].maxAge, SignInCookies::kLife);
  const std::string value = set[0].value;
  EXPECT_TRUE(cookies.Valid("anna", value, now));
  EXPECT_TRUE(cookies.Valid("anna", value, now + SignInCookies::kLife - 1s));
  // The value is valid up to its issue time plus kLife and rejected after it.
  EXPECT_FALSE(cookies.Valid("anna", value, now + SignInCookies::kLife + 1s));
  EXPECT_FALSE(cookies.Valid("bert", value, now));
  EXPECT_FALSE(SignInCookies(std::string(32, 'j')).Valid("anna", value, now));
  EXPECT_FALSE(SignInCookies(std::string()).Valid("anna", value, now));
  // With an empty key no value is valid and no cookie is issued.
  EXPECT_TRUE(SignInCookies(std::string()).AfterLogin("anna", {}, now).empty());

  std::string later = value;  // an expiry of the cookie's owner's choosing
  // Swaps between '9' and '8' so the character always changes, whatever it was.
  later[0] = later[0] == '9' ? '8' : '9';
  std::string forged = value;
  // The same swap on the last character, between '0' and '1'.
  forged.back() = forged.back() == '0' ? '1' : '0';
  for (const std::string& bad : {later, forged, value.substr(0, value.size() - 1), value + "0",
                                 std::string(), std::string("."), value.substr(value.find('.'))}) {
    EXPECT_FALSE(cookies.Valid("anna", bad, now)) << bad;
  }
  // Each user has a cookie name of their own, so one browser can hold cookies for several users
  // side by side.
  EXPECT_NE(SignInCookies::CookieName("anna"), SignInCookies::CookieName("bert"));
}

// A shared PC holds at most kMostPerBrowser sign-in cookies: a login beyond them removes those
// that expire soonest, and leaves other cookies alone.
TEST_F(SignInCookiesTest, ABrowserHoldsABoundedNumberOfThem) {
  // The two cookies with other names must come through untouched.
  SignInCookies::Held held = {{"QVKEY", "0123"}, {"other", "1"}};
  for (int i = 0; i < 24; ++i) {
    const std::string user = "user" + std::to_string(i);
    // User i's cookie is issued i hours after now, so it expires later the larger i is.
    held.emplace_back(SignInCookies::CookieName(user), ValueFor(user, now + std::chrono::hours(i)));
  }
  held.emplace_back("QVSIGN_garbage", "x");
  const auto set = cookies.AfterLogin("user3", held, now + 48h);
  ASSERT_EQ(set.size(), 1u + 5u);
  EXPECT_EQ(set[0].name, SignInCookies::CookieName("user3"));
  std::vector<std::string> removed;
  for (size_t i = 1; i < set.size(); ++i) {
    EXPECT_EQ(set[i].maxAge, 0s);
    removed.push_back(set[i].name);
  }
  // The malformed cookie goes first, then the soonest-expiring valid ones in order. user3 is
  // skipped because this login renews its cookie instead of removing it.
  EXPECT_EQ(removed, (std::vector<std::string>{"QVSIGN_garbage", SignInCookies::CookieName("user0"),
                                               SignInCookies::CookieName("user1"),
                                               SignInCookies::CookieName("user2"),
                                               SignInCookies::CookieName("user4")}));
}

}  // namespace
