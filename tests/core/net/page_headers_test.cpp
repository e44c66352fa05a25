// What a request may carry of what the browser handed over: the cookies
// only at the download's own origin, the page's address whole only there or
// at the page's own origin, cut to the page's origin elsewhere, never from
// https to http (the download's own origin included), and never unless it
// is an http or https address.

#include "core/net/page_headers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : *Url::parse("http://unparsed.invalid/");
}

const std::string download = "http://files.example:8080/get/report.pdf?token=1";

TEST(PageHeaders, TheReferrerFollowsTheStrictOriginWhenCrossOriginRule) {
  struct Case {
    const char* name;
    std::string referrer;
    std::string target;
    std::optional<std::string> sent;
    std::string download_at = download;
  };
  const std::string secure_download = "https://files.example/get/report.pdf";
  const Case cases[] = {
      {"to the download's origin: whole", "http://shop.example/item?id=7&session=SECRET",
       "http://files.example:8080/other", "http://shop.example/item?id=7&session=SECRET"},
      {"to an https download's origin from https: whole",
       "https://shop.example/item?id=7&session=SECRET", "https://files.example/other",
       "https://shop.example/item?id=7&session=SECRET", secure_download},
      {"from https to the http download's own origin: nothing",
       "https://shop.example/item?id=7&session=SECRET", "http://files.example:8080/other",
       std::nullopt},
      {"from https to the https twin of the http download: the origin",
       "https://shop.example/item?session=SECRET", "https://files.example:8080/other",
       "https://shop.example/", download},
      {"to the page's own origin: whole", "https://shop.example/item?session=SECRET",
       "https://shop.example:443/cdn/file", "https://shop.example/item?session=SECRET"},
      {"elsewhere over https: the page's origin", "https://shop.example/item?session=SECRET",
       "https://cdn.example/file", "https://shop.example/"},
      {"elsewhere, a port of its own", "http://127.0.0.1:8767/watch?session=SECRET",
       "http://localhost:46129/seg1.ts", "http://127.0.0.1:8767/"},
      {"the same host at another port", "http://files.example/page?session=SECRET",
       "http://files.example:9090/file", "http://files.example/"},
      {"from https to http elsewhere: nothing", "https://shop.example/item?session=SECRET",
       "http://cdn.example/file", std::nullopt},
      {"from http to https elsewhere: the origin", "http://shop.example/item?x=1",
       "https://cdn.example/file", "http://shop.example/"},
      {"user-info and fragment never", "http://ann:secret@shop.example/item?x=1#part",
       "http://files.example:8080/file", "http://shop.example/item?x=1"},
      {"user-info never in a cut one", "https://ann:secret@shop.example/item#part",
       "https://cdn.example/file", "https://shop.example/"},
      {"an IPv6 page", "http://[::1]:8000/page?q=1", "http://cdn.example/file",
       "http://[::1]:8000/"},
      {"javascript:", "javascript:alert(document.cookie)", "http://files.example:8080/file",
       std::nullopt},
      {"file:", "file:///etc/passwd", "http://files.example:8080/file", std::nullopt},
      {"data:", "data:text/html,<p>hi</p>", "http://files.example:8080/file", std::nullopt},
      {"about:", "about:blank", "http://files.example:8080/file", std::nullopt},
      {"blob:", "blob:https://shop.example/1234", "http://files.example:8080/file", std::nullopt},
      {"ftp:", "ftp://shop.example/dir/", "http://files.example:8080/file", std::nullopt},
      {"chrome-extension:", "chrome-extension://abcdef/popup.html",
       "http://files.example:8080/file", std::nullopt},
      {"no address at all", "shop.example/item", "http://files.example:8080/file", std::nullopt},
      {"empty", "", "http://files.example:8080/file", std::nullopt},
      {"upper-case scheme", "HTTPS://Shop.Example/Item", "https://cdn.example/file",
       "https://shop.example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(referrer_for(c.referrer, url(c.download_at), url(c.target)), c.sent);
  }
}

TEST(PageHeaders, TheCookiesGoOnlyToTheDownloadsOrigin) {
  struct Case {
    const char* target;
    bool carried;
  };
  const Case cases[] = {
      {"http://files.example:8080/get/report.pdf", true},
      {"http://FILES.example:8080/elsewhere?x", true},
      {"http://files.example/get/report.pdf", false},        // another port
      {"https://files.example:8080/get/report.pdf", false},  // another scheme
      {"http://cdn.files.example:8080/get/report.pdf", false},
      {"http://example:8080/get/report.pdf", false},
  };
  const PageContext page{download, "sid=COOKIE-XYZ", "http://files.example:8080/page?s=1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(carries_site_identity(url(download), url(c.target)), c.carried);
    const RequestHeaders headers = page_headers_for(page, url(c.target));
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.front().first == "Cookie", c.carried);
    EXPECT_EQ(headers.back(), (std::pair<std::string, std::string>{
                                  "Referer", c.carried ? "http://files.example:8080/page?s=1"
                                                       : "http://files.example:8080/"}));
  }
}

TEST(PageHeaders, AnEmptyCookieStillGoesAndAnUnreadableDownloadSendsNothing) {
  const Url target = url(download);
  EXPECT_EQ(page_headers_for(PageContext{download, "", std::nullopt}, target),
            (RequestHeaders{{"Cookie", ""}}));
  EXPECT_EQ(page_headers_for(PageContext{download, std::nullopt, std::nullopt}, target),
            RequestHeaders{});
  EXPECT_EQ(page_headers_for(PageContext{"not an address", "a=1", "http://page.example/"}, target),
            RequestHeaders{});
}

}  // namespace
}  // namespace velmora
