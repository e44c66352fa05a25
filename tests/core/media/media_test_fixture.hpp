#pragma once

// An engine with its download folder in a temporary directory, a loopback
// server for playlists and segments, and helpers to generate real streams
// with ffmpeg and to run with a chosen search path.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/media/media_start.hpp"
#include "tests/core/core_test_fixture.hpp"

namespace velmora::testkit {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Replaces PATH for its lifetime.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (old_) {
      ::setenv("PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> old_;
};

class MediaFixture : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Core& core = start_core();
    Settings settings = core.current_settings();
    settings.default_download_path = destination().string();
    ASSERT_TRUE(core.apply_settings(settings).ok());
  }

  Core& core() { return *core_; }

  // Serves every file of `folder` under `prefix` ("/hls/").
  void serve_folder(const std::filesystem::path& folder, const std::string& prefix) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      server_.serve(prefix + entry.path().filename().string(),
                    {.body = Body::text(read_file(entry.path()))});
    }
  }

  // A media playlist of `count` generated segments "/s/seg<i>.ts", each
  // `size` bytes; answers the playlist address.
  std::string serve_synthetic_stream(std::size_t count, std::uint64_t size = 1000) {
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path = "/s/seg" + std::to_string(i) + ".ts";
      server_.serve(path, {.body = Body::generated(size, i + 1)});
      playlist += "#EXTINF:1.0,\n" + path.substr(3) + "\n";
    }
    playlist += "#EXT-X-ENDLIST\n";
    server_.serve("/s/index.m3u8", {.body = Body::text(playlist)});
    return server_.url("/s/index.m3u8");
  }

  std::string synthetic_bytes(std::size_t count, std::uint64_t size = 1000) {
    std::string all;
    for (std::size_t i = 0; i < count; ++i) all += Body::generated(size, i + 1).bytes();
    return all;
  }

  CoreResult<Download> start(std::string url, MediaProtocol protocol = MediaProtocol::hls,
                             std::optional<std::string> title = std::nullopt,
                             bool start_now = true) {
    MediaStartRequest request;
    request.master_url = std::move(url);
    request.protocol = protocol;
    request.page_title = std::move(title);
    request.start_now = start_now;
    return start_media_download(core().media_engine(), std::move(request));
  }

  std::filesystem::path scratch_of(const Uuid& id) const {
    return destination() / (".velmora_downloader_hls_" + uuid_text(id));
  }

  std::vector<std::string> part_files(const Uuid& id) const {
    std::vector<std::string> found;
    std::error_code ignored;
    if (!std::filesystem::exists(scratch_of(id), ignored)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_of(id))) {
      if (entry.path().extension() == ".part") found.push_back(entry.path().filename().string());
    }
    return found;
  }

  // A folder for programs that tests put on PATH.
  std::filesystem::path bin_dir() {
    const std::filesystem::path bin = root_ / "bin";
    std::filesystem::create_directories(bin);
    return bin;
  }
};

// A media fixture whose PATH holds only bin_dir(): no ffmpeg unless a test
// puts a stand-in there, so a run that wrongly completes keeps its .ts.
class NoFfmpegMediaFixture : public MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    path_.emplace(bin_dir().string());
  }
  void TearDown() override {
    path_.reset();
    MediaFixture::TearDown();
  }

 private:
  std::optional<ScopedPath> path_;
};

// Runs a command line of fixed texts (no outside input); true on exit 0.
inline bool run_command(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

}  // namespace velmora::testkit
