#pragma once

// What the host learns of a settings change the page made: after every
// successful save of `update_settings`, the hook set here is called with
// the saved settings (on the command's thread). A failed save calls
// nothing. The host uses it to keep the autostart entry in step with
// `start_on_boot`.

#include <functional>

#include "types/settings.hpp"

namespace velmora {

using SettingsSavedCallback = std::function<void(const Settings& saved)>;

// Set once at start; an empty callback removes it.
void set_settings_saved_callback(SettingsSavedCallback callback);

}  // namespace velmora
