#pragma once

// Shell commands of a test's own texts, and what ffmpeg's tools read of
// the media files the tests make.

#include <stdio.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::testkit {

// Empty when the command failed.
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

// The decoded video frames' checksums, in order: equal for a remux of the
// same encoded frames.
inline std::vector<std::string> frame_hashes(const std::filesystem::path& media) {
  const auto out = command_output("ffmpeg -v error -i '" + media.string() +
                                  "' -map 0:v:0 -f framemd5 - 2>/dev/null");
  std::vector<std::string> hashes;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

}  // namespace velmora::testkit
