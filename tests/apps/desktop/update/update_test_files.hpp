#pragma once

// Throw-away signing keys and signed packages for the updater's tests,
// made with Debian's minisign in a temporary folder that is removed
// afterwards. No key outlives a test.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/desktop/update/base64_text.hpp"

namespace velmora::testkit {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A minisign key pair made without a password; `configured()` is the form
// the program is built with: the base64 of the whole public-key file.
class SigningKey {
 public:
  SigningKey(const std::filesystem::path& folder, const std::string& name)
      : public_(folder / (name + ".pub")), secret_(folder / (name + ".key")) {
    const std::string command = "minisign -G -W -f -p " + shell_quote(public_.string()) + " -s " +
                                shell_quote(secret_.string()) + " >/dev/null 2>&1";
    made_ = std::system(command.c_str()) == 0;
  }
  bool made() const { return made_; }
  std::string configured() const { return encode_base64_text(read_file(public_)); }

  // Signs `file` into `file`.minisig with the trusted comment; `legacy`
  // gives the old "Ed" form over the raw file.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const {
    const auto signature = file.string() + ".minisig";
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                                shell_quote(secret_.string()) + " -m " +
                                shell_quote(file.string()) + " -x " + shell_quote(signature) +
                                " -t " + shell_quote(trusted_comment) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "minisign could not sign " << file;
      return {};
    }
    return read_file(signature);
  }

 private:
  std::filesystem::path public_;
  std::filesystem::path secret_;
  bool made_ = false;
};

}  // namespace velmora::testkit

namespace velmora::testkit {

// A stand-in for the program: a script that answers "--version" like it
// (or fails with `exit_code`).
inline std::string version_script(const std::string& version, int exit_code = 0) {
  return "#!/bin/sh\necho 'Velmora Downloader " + version + "'\nexit " + std::to_string(exit_code) +
         "\n";
}

// The bytes of `content` gzipped, as the update package carries them.
inline std::string gzipped(const std::filesystem::path& folder, const std::string& content) {
  const auto plain = folder / "package-content";
  write_file(plain, content);
  const std::string command = "gzip -nf " + shell_quote(plain.string());
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "gzip failed";
  const auto packed = read_file(plain.string() + ".gz");
  std::filesystem::remove(plain.string() + ".gz");
  return packed;
}

inline std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velmora::testkit
