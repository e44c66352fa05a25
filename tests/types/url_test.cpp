#include "types/url.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

struct ParseCase {
  const char* input;
  const char* href;  // nullptr: the input must be refused
};

TEST(Url, ParsesLikeABrowser) {
  const ParseCase cases[] = {
      // scheme, host and default port are normalised; the path is encoded
      {"HTTP://EXAMPLE.com:80/a b", "http://example.com/a%20b"},
      {"https://h:443/", "https://h/"},
      {"ftp://h:21/", "ftp://h/"},
      {"ws://h:80/", "ws://h/"},
      {"http://h:65535/", "http://h:65535/"},
      {"http://h:08080/", "http://h:8080/"},
      {"http://h", "http://h/"},
      {"http:h", "http://h/"},
      {"https:////h///x", "https://h///x"},
      {"  \t http://h/\n\tx\r\n  ", "http://h/x"},
      {"http://h/\n x", "http://h/%20x"},
      {"http://a\\b\\c", "http://a/b/c"},
      {"http://EXAMPLE.COM./", "http://example.com./"},
      // international and escaped host names
      {"https://bücher.example/", "https://xn--bcher-kva.example/"},
      {"https://BÜCHER.example/", "https://xn--bcher-kva.example/"},
      {"http://☃.net/", "http://xn--n3h.net/"},
      {"http://xn--bcher-kva.example/", "http://xn--bcher-kva.example/"},
      {"http://ex%61mple.com/", "http://example.com/"},
      {"http://a_b.example/", "http://a_b.example/"},
      // IP addresses
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[2001:DB8:0:0:0:0:0:1]/", "http://[2001:db8::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1./", "http://127.0.0.1/"},
      {"http://192.168.0.257/", nullptr},
      {"http://1.2.3.4.5/", nullptr},
      {"http://0x100000000/", nullptr},
      {"http://1.0x/", "http://1.0.0.0/"},
      {"http://[::1/", nullptr},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
      {"http://[::1.2.3]/", nullptr},
      // path: dot segments go, existing escapes stay, "%2F" is never a slash
      {"http://h/%2F", "http://h/%2F"},
      {"http://h/a/./b/../c", "http://h/a/c"},
      {"http://h/a/%2e%2E/c/%2e", "http://h/c/"},
      {"http://h/../../x", "http://h/x"},
      {"http://h/a%zz%41", "http://h/a%zz%41"},
      {"http://h/ü", "http://h/%C3%BC"},
      {"http://h/a^b`{}\"<>", "http://h/a%5Eb%60%7B%7D%22%3C%3E"},
      // query, fragment and user-info each have their own encode set
      {"http://h/p?q r'\"ü#f g`", "http://h/p?q%20r%27%22%C3%BC#f%20g%60"},
      {"http://h/?a=1?b#x#y", "http://h/?a=1?b#x#y"},
      {"http://user:pa ss@h/", "http://user:pa%20ss@h/"},
      {"http://a@b@h/", "http://a%40b@h/"},
      {"http://:secret@h/", "http://:secret@h/"},
      {"http://user:@h/", "http://user@h/"},
      // refused
      {"http://h:65536/", nullptr},
      {"http://h:12ab/", nullptr},
      {"http://exa mple.com/", nullptr},
      {"http://a%25b/", nullptr},
      {"http://a%00b/", nullptr},
      {"http://a<b/", nullptr},
      {"http://xn--zz.com/", nullptr},
      {"http://%FF.example/", nullptr},
      {"http://", nullptr},
      {"http://user@/", nullptr},
      {"http://:80/", nullptr},
      {"not a url", nullptr},
      {"/relative/path", nullptr},
      {"", nullptr},
      // other schemes parse, so that callers can refuse them by scheme
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"file://localhost/etc", "file:///etc"},
      {"file:///C|/x/../..", "file:///C:/"},
      {"gopher://h/x", "gopher://h/x"},
      {"GOPHER://H:70/x y", "gopher://H:70/x%20y"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"data:text/plain,a b ?x", "data:text/plain,a b%20?x"},
      {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
      {"foo://exa mple/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), url->href());
  }
}

TEST(Url, ExposesItsComponents) {
  auto url = Url::parse("https://us%20er:p@ss@Example.COM:8443/a/b%2Fc/?x=1&y#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), "p%40ss");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b%2Fc/");
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b%2Fc", ""}));
  EXPECT_EQ(url->query(), "x=1&y");
  EXPECT_EQ(url->fragment(), "frag");

  auto plain = Url::parse("http://h/");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->port(), std::nullopt);
  EXPECT_EQ(plain->port_or_default(), 80);
  EXPECT_EQ(plain->query(), std::nullopt);
  EXPECT_EQ(plain->fragment(), std::nullopt);
  EXPECT_EQ(Url::parse("http://h/?#")->query(), "");
  EXPECT_EQ(Url::parse("http://h/?#")->fragment(), "");
  EXPECT_EQ(Url::parse("http://[::1]/")->host(), "[::1]");

  auto mail = Url::parse("mailto:a@b.example");
  ASSERT_TRUE(mail.has_value());
  EXPECT_FALSE(mail->is_special());
  EXPECT_FALSE(mail->has_host());
  EXPECT_EQ(mail->host(), "");
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_EQ(mail->path(), "a@b.example");
  EXPECT_TRUE(mail->path_segments().empty());
}

TEST(Url, ReportsWhyItRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"x", "relative URL without a base"},
      {"http://h:99999/", "invalid port number"},
      {"http://[::g]/", "invalid IPv6 address"},
      {"http://1.2.3.999/", "invalid IPv4 address"},
      {"http://a b/", "invalid domain character"},
      {"http://xn--zz/", "invalid international domain name"},
      {"http:///", "empty host"},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    auto url = Url::parse_or_error(input);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url_error_message(url.error()), message);
  }
  EXPECT_EQ(Url::parse("mailto:x")->join_or_error("y").error(), UrlError::RelativeWithOpaqueBase);
}

struct JoinCase {
  const char* reference;
  const char* href;
};

// RFC 3986 section 5.4, normal and abnormal examples. A browser agrees with
// every one except "//g", where it adds the root path of a special address,
// and "http:g", which it reads as relative like the RFC's lenient parsers.
TEST(Url, ResolvesTheReferenceResolutionExamples) {
  const JoinCase cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http://a/b/c/g"},
      // what playlists and redirects hand us beyond the RFC table
      {"..\\%2e%2e\\g", "http://a/g"},
      {"HTTPS://CDN.Example/seg 1.ts", "https://cdn.example/seg%201.ts"},
      {"\\\\other/x", "http://other/x"},
      {"seg?token=a b", "http://a/b/c/seg?token=a%20b"},
  };
  auto base = Url::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto joined = base->join(c.reference);
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->href(), c.href);
  }
}

TEST(Url, ResolvesAgainstOtherBases) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"https://h/live/index.m3u8", "//cdn.example/x.ts", "https://cdn.example/x.ts"},
      {"https://h/live/index.m3u8", "http:x", "http://x/"},
      {"file:///C:/a/b", "/x", "file:///C:/x"},
      {"file:///C:/a/b", "../../..", "file:///C:/"},
      {"mailto:a@b", "#top", "mailto:a@b#top"},
      {"gopher://h/a/b", "../c", "gopher://h/c"},
  };
  for (const auto& [base_text, reference, href] : cases) {
    SCOPED_TRACE(std::string(base_text) + " + " + reference);
    auto base = Url::parse(base_text);
    ASSERT_TRUE(base.has_value());
    auto joined = base->join(reference);
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->href(), href);
  }
  EXPECT_FALSE(Url::parse("mailto:a@b")->join("x").has_value());
  EXPECT_FALSE(Url::parse("http://h/")->join("//exa mple/").has_value());
}

TEST(Url, PercentDecodesBytes) {
  const std::pair<const char*, std::string> cases[] = {
      {"file%20name.pdf", "file name.pdf"},
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"%ff%FF", "\xFF\xFF"},
      {"a%2Fb", "a/b"},
      {"a+b", "a+b"},
      {"%zz%4", "%zz%4"},
      {"100%", "100%"},
      {"%00", std::string(1, '\0')},
  };
  for (const auto& [input, decoded] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(percent_decode(input), decoded);
  }
}

TEST(Url, RedactsOnlyThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@h/f?x", "https://user:***@h/f?x"},
      {"https://:secret@h/", "https://:***@h/"},
      {"https://user@h/", "https://user@h/"},
      {"HTTPS://h/f", "HTTPS://h/f"},
      {"not a url user:secret@", "not a url user:secret@"},
  };
  for (const auto& [input, redacted] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(redact_url_password(input), redacted);
  }
}

TEST(Url, RefusesOverlongInputButHandlesLongOnes) {
  std::string long_path = "http://h/" + std::string(500000, 'a');
  auto url = Url::parse(long_path);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), long_path);

  std::string too_long = "http://h/" + std::string(Url::kMaxInputLength, 'a');
  EXPECT_EQ(Url::parse_or_error(too_long).error(), UrlError::TooLong);
}

// Any byte sequence must be either refused or read into an address whose
// serialisation reads back to itself.
TEST(Url, SurvivesMutatedInputAndSerialisesStably) {
  const std::vector<std::string> seeds = {
      "http://user:pass@example.com:8080/a/b/../c?q=1#f",
      "https://[2001:db8::1]/x/%2e%2E/y",
      "http://0x7f.0.0.1/",
      "https://bücher.example/ä?ö#ü",
      "file:///C:/dir/file",
      "gopher://h/x y",
      "mailto:a@b",
      "data:text/plain,abc",
      "a:/.//b",
      "../g?y#s",
  };
  const std::string interesting = ":/\\?#@[]%.0x9 \t\nfFeE2\x7f\x80\xc3\xbc|^";
  std::mt19937 rng(20240611);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  auto base = Url::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.has_value());

  auto check_stable = [](const Url& url) {
    auto again = Url::parse(url.href());
    ASSERT_TRUE(again.has_value()) << url.href();
    EXPECT_EQ(again->href(), url.href());
  };

  for (int round = 0; round < 4000; ++round) {
    std::string text = seeds[pick(seeds.size())];
    const int edits = 1 + static_cast<int>(pick(6));
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = text.empty() ? 0 : pick(text.size() + 1);
      const char byte =
          pick(3) == 0 ? static_cast<char>(pick(256)) : interesting[pick(interesting.size())];
      switch (pick(3)) {
        case 0:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = byte;
          break;
      }
    }
    SCOPED_TRACE(text);
    if (auto url = Url::parse(text)) check_stable(*url);
    if (auto joined = base->join(text)) check_stable(*joined);
  }
}

}  // namespace
}  // namespace velmora
