#pragma once

// The routes through which the extension hands over links and media: each
// opens the page's new-download (or batch) dialog through a page event and
// brings the main window forward. None starts a download.

#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/server/browser_api_records.hpp"
#include "apps/desktop/server/server_state.hpp"

namespace velmora {

void handle_show_dialog(const ServerEnv& env, ShowDialogRequest request, Respond respond);
void handle_show_batch_dialog(const ServerEnv& env, ShowBatchDialogRequest request,
                              Respond respond);
void handle_media_download(const ServerEnv& env, MediaDownloadRequest request, Respond respond);

// A page title made into a file name: blanks are trimmed, an empty or
// over-long (201 bytes and more) title becomes "video", and every character
// a file name may not hold (is_forbidden_filename_char: / \ : * ? " < > |,
// control characters, and the bidirectional controls and line separators
// that would make the name shown differ from the name saved) becomes "_".
// No extension is added.
std::string title_to_filename(std::string_view title);

// The address and the file name the media dialog is opened with.
std::string choose_media_url(const MediaDownloadRequest& request);
std::optional<std::string> choose_media_filename(const MediaDownloadRequest& request);

// Shows, unminimises and asks attention for the window "main" (no focus);
// nothing when there is none; failures are ignored.
void bring_main_window_forward(ShellPort& shell);

// A dialog the user opened from the browser (a download handed over, links
// or a stream sent): brought forward as above, then given the keyboard, so
// that Escape and Enter reach the dialog rather than the browser's page.
void bring_dialog_forward(ShellPort& shell);

}  // namespace velmora
