/*
 * Tests how the new-download dialog is brought up: a window is chosen, three window requests go to
 * it in a fixed order, and then one event carries the address to the page. The fake shell port
 * supplies the window labels and records requests and events, and it can be told to refuse
 * requests.
 */
#include "apps/desktop/state/new_download_dialog.hpp"

#include <gtest/gtest.h>

#include "tests/apps/desktop/fake_shell_port.hpp"

namespace velmora {
namespace {

using testing::FakeShellPort;

TEST(NewDownloadDialog, ShowsRestoresAndFocusesMainBeforeTheEvent) {
  FakeShellPort shell;
  // "main" is listed second, so picking it shows that the label wins over position.
  shell.set_labels({"other", "main"});
  ASSERT_TRUE(show_new_download_dialog(shell, std::string("https://a.test/f.zip")));
  const auto requests = shell.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].label, "main");
  EXPECT_EQ(requests[0].request, WindowRequest::show);
  EXPECT_EQ(requests[1].request, WindowRequest::unminimize);
  EXPECT_EQ(requests[2].request, WindowRequest::set_focus);
  const auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "show-new-download-dialog");
  EXPECT_EQ(emitted[0].payload, "https://a.test/f.zip");
}

TEST(NewDownloadDialog, WithoutMainTheFirstWindowServesAndNoAddressIsNull) {
  FakeShellPort shell;
  shell.set_labels({"second", "third"});
  ASSERT_TRUE(show_new_download_dialog(shell, std::nullopt));
  EXPECT_EQ(shell.requests().front().label, "second");
  EXPECT_TRUE(shell.emitted().at(0).payload.is_null());
}

TEST(NewDownloadDialog, FailuresEndBeforeTheEvent) {
  FakeShellPort none;
  none.set_labels({});
  auto result = show_new_download_dialog(none, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No windows available");

  FakeShellPort refusing;
  refusing.fail_window_requests("window gone");
  result = show_new_download_dialog(refusing, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "window gone");
  // The refused request is recorded as well; the count of one shows that the first failure ends
  // the sequence.
  EXPECT_EQ(refusing.requests().size(), 1u);
  EXPECT_TRUE(refusing.emitted().empty());
}

}  // namespace
}  // namespace velmora
