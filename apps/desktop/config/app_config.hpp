#pragma once

// The program's fixed configuration: identity, the one window, the link
// scheme and the page's origin. Built once at start, read-only afterwards.

#include <string>

#include "apps/desktop/config/embedded_assets.hpp"

namespace velmora {

struct MainWindowSettings {
  std::string label = "main";
  std::string title = "Velmora Downloader";
  int width = 1200;
  int height = 800;
  int min_width = 900;
  int min_height = 600;
  std::string url;  // the document "index.html" at the page's origin
};

struct ShellConfiguration {
  std::string product_name = "Velmora Downloader";
  std::string version = "1.0.0";
  std::string identifier = "com.velmora.downloader";
  std::string description = "Velmora Downloader Desktop Application";
  // The page's one fixed origin: scheme "velmora", host "app".
  std::string asset_scheme = "velmora";
  std::string asset_origin = "velmora://app";
  std::string link_scheme = "velmora-downloader";
  MainWindowSettings window;
  const EmbeddedAssetTable* assets = nullptr;
};

ShellConfiguration build_app_context(const EmbeddedAssetTable& assets);

// True when `uri` is a document of the page's own origin.
bool is_page_origin(const ShellConfiguration& config, std::string_view uri);

}  // namespace velmora
