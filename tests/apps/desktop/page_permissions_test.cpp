/*
 * Tests the two checks on what a page may ask of the shell. check_page_permission decides by
 * operation name, window label and whether the page is the application's own; all three must fit.
 * check_url_opener_target then limits which addresses may be handed to the system opener. Both
 * return a result whose error text is compared in full, so a change of wording shows up here.
 */
#include "apps/desktop/config/page_permissions.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/config/url_opener_rule.hpp"

namespace velmora {
namespace {

TEST(PagePermissions, OnlyGrantedOperationsOfOurPageInMainPass) {
  struct Case {
    const char* operation;
    const char* window;
    bool local;
    bool allowed;
  };
  // Each refused row differs from a granted one in a single respect where possible:
  // "menu:set_tree" passes from the local page in "main" and fails when only the local flag is
  // false.
  const Case cases[] = {
      {"window:show", "main", true, true},
      {"window:hide", "main", true, true},
      {"window:start_dragging", "main", true, true},
      {"window:set_badge_count", "main", true, true},
      {"fs:write_text_file", "main", true, true},
      {"opener:open_url", "main", true, true},
      {"tray:set_tree", "main", true, true},
      {"tray:host_present", "main", true, true},
      {"menu:set_tree", "main", true, true},
      {"menu:set_theme", "main", true, true},
      {"updater:system_install", "main", true, true},
      {"updater:has_source", "main", true, true},
      {"menu:set_tree", "main", false, false},
      {"menu:set_theme", "other", true, false},
      {"tray:set_tree", "other", true, false},
      {"window:set_title", "main", true, false},
      {"window:set_size", "main", true, false},
      {"window:create", "main", true, false},
      {"webview:set_webview_zoom", "main", true, false},
      {"fs:open", "main", true, false},
      {"deep-link:get_current", "main", true, false},
      {"window:show", "main", false, false},  // a remote page gets nothing
      {"window:show", "other", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const auto result = check_page_permission(c.operation, c.window, c.local);
    EXPECT_EQ(result.ok(), c.allowed);
    if (!result) {
      EXPECT_EQ(result.error(), std::string("Command ") + c.operation + " not allowed by ACL");
    }
  }
}

TEST(PagePermissions, TheGrantCovers135OperationsPlusOurOwn) {
  // The grant's 135 operations, the close-request answer, the two
  // clipboard operations, the two menu trees, the menus' theme, the
  // tray-host query, the system-install query and the update-source query
  // of our own page.
  EXPECT_EQ(granted_operations().size(), 144u);
  EXPECT_TRUE(is_facility_operation("window:show"));
  EXPECT_FALSE(is_facility_operation("add_download"));
  EXPECT_TRUE(glob_match("ma*", "main"));
  // "?" stands for exactly one character, so "ma?" needs three letters and "main" has four; "*"
  // above takes any run.
  EXPECT_FALSE(glob_match("ma?", "main"));
}

TEST(UrlOpenerRule, AcceptsWebMailAndPhoneTargetsOnly) {
  struct Case {
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://velmora.app", true},
      {"http://a.b", true},
      {"mailto:hello@velmora.app", true},
      {"tel:123", true},
      {"https://x", false},
      {"https://", false},
      {"tel:+123", false},
      {"file:///etc", false},
      {"ftp://host/x", false},
      {"data:text/html,x", false},
      {"javascript:1", false},
      {"https://-x.test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto result = check_url_opener_target(c.target);
    EXPECT_EQ(result.ok(), c.allowed);
    if (!result) {
      EXPECT_EQ(result.error(),
                "Scoped command argument at position 0 was found, but failed regex validation "
                "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    }
  }
}

}  // namespace
}  // namespace velmora
