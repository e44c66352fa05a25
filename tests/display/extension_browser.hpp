#pragma once

// A real browser (Debian's chromium or firefox-esr, headless) with the
// program's own extension loaded, driven by the Node script in
// tests/display/browser-extension/: one command per line, one answer per
// line. The browser runs until the object goes, with its own profile and
// download folder.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::testkit {

class ExtensionBrowser {
 public:
  // "chromium" or "firefox". Nothing starts until launch().
  explicit ExtensionBrowser(std::string browser);
  ~ExtensionBrowser();
  ExtensionBrowser(const ExtensionBrowser&) = delete;
  ExtensionBrowser& operator=(const ExtensionBrowser&) = delete;

  const std::string& name() const { return browser_; }
  bool firefox() const { return browser_ == "firefox"; }
  // Where the browser saves the downloads it keeps.
  const std::filesystem::path& downloads() const { return downloads_; }

  // Starts the browser with the built extension: {"ok", "value": {"id",
  // "warnings"}} where warnings are chrome://extensions' own (chromium).
  // `locale` ("fr", "ar") starts it in that language; empty: the system's.
  nlohmann::json launch(const std::string& locale = {});

  // One command; {"ok": false, "error"} when the driver failed or is gone.
  nlohmann::json call(nlohmann::json command,
                      std::chrono::milliseconds limit = std::chrono::seconds(90));
  // The value of a command that succeeded, null otherwise (the error is kept
  // in last_error()).
  nlohmann::json value(nlohmann::json command);
  const std::string& last_error() const { return last_error_; }

  // An expression's value in the extension's own context (the service
  // worker, or the options page in Firefox); `api` there names
  // chrome/browser.
  nlohmann::json extension_eval(const std::string& expression);
  nlohmann::json page_eval(const std::string& expression);
  nlohmann::json popup_eval(const std::string& expression);

  // What the driver wrote to its standard error, for failure messages.
  std::string log() const;

 private:
  std::string browser_;
  std::filesystem::path work_;
  std::filesystem::path downloads_;
  pid_t pid_ = -1;
  int to_driver_ = -1;
  int from_driver_ = -1;
  std::string buffer_;
  std::string last_error_;
};

}  // namespace velmora::testkit
