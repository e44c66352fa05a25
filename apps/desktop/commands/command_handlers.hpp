#pragma once

// The page's 42 commands, one handler each. Every handler runs on its own
// thread (see dispatch.hpp) and answers exactly once.

#include "apps/desktop/commands/command_frame.hpp"

namespace velmora::commands {

// Adding downloads.
CommandResult add_download(const CommandCall& call);
CommandResult add_downloads_batch(const CommandCall& call);

// Control of one download.
CommandResult pause_download(const CommandCall& call);
CommandResult resume_download(const CommandCall& call);
CommandResult retry_download(const CommandCall& call);
CommandResult cancel_download(const CommandCall& call);

// Probes and streaming media.
CommandResult probe_links(const CommandCall& call);
CommandResult saved_file_names(const CommandCall& call);
CommandResult start_media_download(const CommandCall& call);

// Stored download records.
CommandResult get_downloads(const CommandCall& call);
CommandResult update_download(const CommandCall& call);
CommandResult move_download_file(const CommandCall& call);
CommandResult delete_download(const CommandCall& call);
CommandResult clear_all_downloads(const CommandCall& call);

// Files, folders, the system and the window; no engine.
CommandResult show_in_folder(const CommandCall& call);
CommandResult open_folder(const CommandCall& call);
CommandResult open_file(const CommandCall& call);
CommandResult delete_file_only(const CommandCall& call);
CommandResult file_exists(const CommandCall& call);
CommandResult execute_post_action(const CommandCall& call);
CommandResult show_add_download_popup(const CommandCall& call);
CommandResult open_devtools(const CommandCall& call);

// Queues.
CommandResult get_queues(const CommandCall& call);
CommandResult create_queue(const CommandCall& call);
CommandResult update_queue(const CommandCall& call);
CommandResult delete_queue(const CommandCall& call);
CommandResult start_queue(const CommandCall& call);
CommandResult stop_queue(const CommandCall& call);
CommandResult get_queue_schedules(const CommandCall& call);

// Settings.
CommandResult get_settings(const CommandCall& call);
CommandResult update_settings(const CommandCall& call);

// Saved logins.
CommandResult get_credentials(const CommandCall& call);
CommandResult add_credential(const CommandCall& call);
CommandResult update_credential(const CommandCall& call);
CommandResult delete_credential(const CommandCall& call);
// {"in_database": bool}: whether passwords are kept in the database rather
// than a keyring. Not a settings field: it would travel back in
// update_settings and in exports.
CommandResult get_secret_storage(const CommandCall& call);

// The browser integration server: {"bind_failure": null} while it listens,
// else {"bind_failure": {"port", "error", "port_in_use"}}.
CommandResult get_browser_integration(const CommandCall& call);
// The Firefox installs of the extension that asked to use the program:
// [{"origin", "browser", "state": "waiting" | "allowed" | "denied"}].
CommandResult get_extension_origins(const CommandCall& call);
// {"origin", "allowed"}: the user's answer for one of them, stored.
CommandResult set_extension_origin(const CommandCall& call);
// The dialog's Cancel ("cancelled") or "Download in the browser"
// ("given back") for a browser's hand-over; Start settles through the adds.
CommandResult settle_hand_over(const CommandCall& call);
CommandResult get_hand_over(const CommandCall& call);

// Export and import of the engine's state.
CommandResult export_data(const CommandCall& call);
CommandResult import_data(const CommandCall& call);

}  // namespace velmora::commands
