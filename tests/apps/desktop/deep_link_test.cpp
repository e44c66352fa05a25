/*
 * Follows add-download links from raw text to the dialog event sent to the page. parse_deep_links
 * reads a payload line by line and gives one entry per matching link, handle_deep_link emits one
 * event per entry, and links_among_arguments turns launch arguments into the same
 * newline-separated form.
 */
#include "apps/desktop/host/deep_link.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/state/app_state.hpp"
#include "tests/apps/desktop/fake_shell_port.hpp"

namespace velmora {
namespace {

using testing::FakeShellPort;
using Links = std::vector<std::optional<std::string>>;

TEST(DeepLink, ParsesEveryMatchingLine) {
  struct Case {
    std::string payload;
    Links expected;
  };
  // An empty entry means a link without a usable url, either absent or not valid UTF-8 once
  // decoded (%FF), while "url=" gives an empty string. The first url parameter wins, a plus sign
  // stays a plus, and broken escapes such as %zz and %4 are kept as written.
  const Case cases[] = {
      {"velmora-downloader://add-download?url=https%3A%2F%2Fa.test%2Ff.zip",
       {"https://a.test/f.zip"}},
      {"velmora-downloader://add-download?url=a\r\nvelmora-downloader://add-download?url=b\n",
       {"a", "b"}},
      {"velmora-downloader://other?url=x\nvelmora-downloader://add-download?url=y", {"y"}},
      {"velmora-downloader://add-download?x=1&url=second&url=third", {"second"}},
      {"velmora-downloader://add-download?url=https%3a//x%3A1", {"https://x:1"}},
      {"velmora-downloader://add-download?url=a+b%zz%4", {"a+b%zz%4"}},
      {"velmora-downloader://add-download", {std::nullopt}},
      {"velmora-downloader://add-download?name=x", {std::nullopt}},
      {"velmora-downloader://add-download?url=", {""}},
      {"velmora-downloader://add-download?url=%FF", {std::nullopt}},
      {"VELMORA-DOWNLOADER://add-download?url=x", {}},
      {"velmora-downloader://add-download/more?url=z", {"z"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(parse_deep_links(c.payload), c.expected);
  }
}

TEST(DeepLink, OpensTheDialogOncePerLinkOnlyWithTheStateRegistered) {
  FakeShellPort shell;
  const std::string payload =
      "velmora-downloader://add-download?url=one\nvelmora-downloader://add-download";
  handle_deep_link(shell, payload);
  EXPECT_TRUE(shell.emitted().empty());

  shell.manage(std::make_shared<const AppState>());
  handle_deep_link(shell, payload);
  const auto emitted = shell.emitted();
  // Two, not four: the links handled before the state was registered are dropped, not kept for
  // later.
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].event, "show-new-download-dialog");
  EXPECT_EQ(emitted[0].payload, "one");
  EXPECT_TRUE(emitted[1].payload.is_null());
}

TEST(DeepLink, LaunchArgumentsOfOurSchemeBecomeLines) {
  EXPECT_EQ(links_among_arguments({"--flag", "velmora-downloader://add-download?url=a",
                                   "https://x.test", "velmora-downloader://add-download?url=b"}),
            "velmora-downloader://add-download?url=a\nvelmora-downloader://add-download?url=b");
  // The scheme must be followed by "://", so a longer scheme name and the bare word are both left
  // out.
  EXPECT_EQ(links_among_arguments({"velmora-downloaderx://a", "velmora-downloader"}), "");
}

}  // namespace
}  // namespace velmora
