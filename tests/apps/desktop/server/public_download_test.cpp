/*
 * Checks that a download loses its credentials before it is shown: address_without_userinfo cuts
 * the user-info out of an address, and public_download does so for both addresses of a record and
 * empties its cookies.
 */
#include "apps/desktop/server/public_download.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(PublicDownload, AddressesLoseTheirWholeUserInfo) {
  // In the ftp case the last @ before the path ends the user-info, so "a:b@c" goes as a whole and
  // "host" stays.
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@h/f?x#y", "https://h/f?x#y"},
      {"https://:secret@h:8080/", "https://h:8080/"},
      {"https://user@h/", "https://h/"},
      {"HTTPS://h/f", "HTTPS://h/f"},                  // no user-info: left as it was
      {"https://u:p@h:99999/f", "https://h:99999/f"},  // unreadable port
      {"ftp://a:b@c@host/p", "ftp://host/p"},
      {"not a url user:secret@", "not a url user:secret@"},
  };
  for (const auto& [input, stripped] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(address_without_userinfo(input), stripped);
  }
}

TEST(PublicDownload, DropsCookiesAndKeepsTheRest) {
  Download download;
  download.url = "https://u:p@h/f";
  download.final_url = "https://u:p@cdn/f";
  download.cookies = "session=1";
  download.filename = "f";
  const Download shown = public_download(download);
  EXPECT_EQ(shown.url, "https://h/f");
  EXPECT_EQ(shown.final_url, "https://cdn/f");
  EXPECT_EQ(shown.cookies, std::nullopt);
  EXPECT_EQ(shown.filename, "f");
}

}  // namespace
}  // namespace velmora
