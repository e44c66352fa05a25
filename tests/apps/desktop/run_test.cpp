/*
 * Tests the start-up helpers: the thread that runs the configuration with a large stack, and the
 * application context built there. The context is made from an empty asset table, as the checked
 * names and origin do not depend on assets.
 */
#include "apps/desktop/host/run.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Run, TheConfigurationThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool ran = false;
  // The lambda writes to locals by reference, which is valid only because the call joins the
  // thread before it returns.
  ASSERT_TRUE(run_on_big_stack([&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    ran = true;
  }));
  EXPECT_TRUE(ran);  // joined before returning
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(Run, TheConfigurationNamesTheWindowAndTheOrigin) {
  const EmbeddedAssetTable none{};
  const auto config = build_app_context(none);
  EXPECT_EQ(config.identifier, "com.velmora.downloader");
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.url, "velmora://app/index.html");
  EXPECT_TRUE(is_page_origin(config, "velmora://app/index.html"));
  EXPECT_TRUE(is_page_origin(config, "velmora://app"));
  // The host must match in full: both this address and the next begin with the page's origin as
  // text, yet name other hosts.
  EXPECT_FALSE(is_page_origin(config, "velmora://app.evil.test/index.html"));
  EXPECT_FALSE(is_page_origin(config, "velmora://application/"));
  EXPECT_FALSE(is_page_origin(config, "https://app/"));
}

}  // namespace
}  // namespace velmora
