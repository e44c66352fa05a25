// WebDriver (WebKitWebDriver) drives the real program: the base the page's
// end-to-end tests build on. Automation is allowed only because the test
// sets VELMORA_AUTOMATION=1.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/display/app_process.hpp"
#include "tests/display/browser_port.hpp"

// POSIX leaves this declaration to the program. The test reads it to hand a few of its own
// variables on to the driver.
extern char** environ;

namespace velmora::testkit {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Has curl's write callback shape: a body may arrive in several pieces, so each is appended.
// Returning fewer bytes than were given would make curl fail the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One WebDriver call; null when the driver does not answer.
json webdriver(const std::string& method, const std::string& url, const json& body = nullptr) {
  CURL* curl = curl_easy_init();
  std::string answer;
  // Must stay alive until curl_easy_perform returns, because CURLOPT_POSTFIELDS keeps the pointer
  // and does not copy the text.
  const std::string text = body.is_null() ? "" : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // An empty proxy string overrides proxy variables in the environment, so the loopback call goes
  // straight to the driver.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // curl_easy_setopt is variadic and reads a long here, hence the cast.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(generous(120s).count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (method != "GET" && method != "DELETE")
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return nullptr;
  // With exceptions off, an answer that is not JSON gives a discarded value, which is not null.
  // Null therefore means only that the transfer failed.
  return json::parse(answer, nullptr, false);
}

TEST(WebDriverDisplay, FindsAnElementOfThePageInTheRealProgram) {
  TempHome home;
  ASSERT_NE(give_browser_port(home), 0);
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  // The driver starts the program with its own environment: a home of the
  // test's and the automation switch.
  std::vector<std::string> env_texts{"HOME=" + home.path().string(),
                                     "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                     "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                                     "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
                                     "VELMORA_AUTOMATION=1",
                                     "NO_COLOR=1",
                                     "NO_AT_BRIDGE=1"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // rfind with position 0 is a prefix test. The "=" belongs to it: "PATH=/bin" passes,
    // "PATHS=/bin" does not. Whatever matches none of the four prefixes stays out of the driver's
    // environment.
    if (text.rfind("DISPLAY=", 0) == 0 || text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 ||
        text.rfind("PATH=", 0) == 0 || text.rfind("GDK_BACKEND=", 0) == 0) {
      env_texts.push_back(text);
    }
  }
  std::vector<char*> envp;
  // Taken only after the last push_back: a growing vector moves its strings and would leave these
  // pointers dangling.
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string driver = VELMORA_WEBDRIVER_PATH;
  std::string port_arg = "--port=" + std::to_string(port);
  char* argv[] = {driver.data(), port_arg.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so 0 is success. It does no PATH search, so the
  // driver needs a full path.
  ASSERT_EQ(posix_spawn(&pid, driver.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // The spawn returns before the driver listens; the first calls may be refused and come back
  // null.
  ASSERT_TRUE(eventually([&] { return !webdriver("GET", base + "/status").is_null(); }, 20s));
  const json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"webkitgtk:browserOptions",
           {{"binary", program_path().string()}, {"args", json::array()}}}}}}}};
  const auto session = webdriver("POST", base + "/session", capabilities);
  // Both keys are checked before use, since operator[] on a const json must not be given a missing
  // key.
  ASSERT_TRUE(session.contains("value") && session["value"].contains("sessionId"))
      << session.dump();
  const std::string id = session["value"]["sessionId"];
  const std::string at = base + "/session/" + id;

  ASSERT_TRUE(eventually(
      [&] {
        const auto found =
            webdriver("POST", at + "/element", {{"using", "css selector"}, {"value", "body"}});
        // A WebDriver error also arrives as an object under "value", with an "error" key, so being
        // an object is not enough. A null answer contains nothing and is simply tried again.
        return found.contains("value") && found["value"].is_object() &&
               !found["value"].contains("error");
      },
      20s));
  const auto url = webdriver("GET", at + "/url");
  EXPECT_EQ(url["value"], "velmora://app/index.html");
  // The session is ended while the driver still runs to carry it out; then the driver is stopped
  // and reaped.
  webdriver("DELETE", at);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace velmora::testkit
