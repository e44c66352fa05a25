#pragma once

// Programs and folders of the build tree the tests run from. Each clone has
// its own, so they are compiled into one small file per test binary (the
// build_locations.cpp beside its tests): a path in a heavy test file made
// the compiler cache miss on that file in every fresh clone.

namespace velmora::testkit::build {

// Core tests. Empty when built without the benchmark driver.
const char* bench_program();
// The file-name cases the engine and the page are both checked against.
const char* file_name_cases();

// Desktop tests. The update identity is empty when the build made none.
const char* extension_bodies_dir();
// The files the page asks the engine to name, shown and added alike.
const char* saved_name_cases();
const char* update_identity_dir();

// Display tests.
const char* program();
const char* screenshot_dir();
const char* node();
const char* extension_driver();
const char* extension_out();
const char* update_test_program();
const char* update_next_program();
// The update test build's fixed endpoint port; it follows the build folder.
int update_test_port();
// A library that, preloaded, loses the tray indicator's first watcher proxy.
const char* lose_watcher_proxy_library();

}  // namespace velmora::testkit::build
