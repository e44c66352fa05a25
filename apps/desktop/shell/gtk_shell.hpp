#pragma once

// The desktop shell on GTK 3 and WebKitGTK: the application (single
// instance), the window "main" with its web view, the page's asset origin,
// the page bridge (requests in, events out) and the facilities behind it.
// The only part of the program that includes GTK or WebKit.

#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/config/app_config.hpp"
#include "apps/desktop/host/run.hpp"
#include "apps/desktop/host/window_place.hpp"
#include "apps/desktop/state/shell_port.hpp"

namespace velmora {

// The answer to one page request; callable once, from any thread.
using PageReply = std::function<void(Result<nlohmann::json, std::string>)>;

// What the test control reports about the window.
struct WindowState {
  bool mapped = false;
  bool iconified = false;
  bool visible = false;
  std::optional<std::string> last_present_startup_id;
  int present_count = 0;
};

class ShellMenus;

class GtkShell final : public ShellPort, public std::enable_shared_from_this<GtkShell> {
 public:
  GtkShell(const ShellConfiguration& config, ShellHooks hooks, int argc, char** argv);
  ~GtkShell() override;

  // Runs the application; returns the exit code, or never returns when the
  // program quits or relaunches.
  int run();

  // ---- ShellPort -----------------------------------------------------------
  ShellStatus emit_to_page(std::string_view event, const nlohmann::json& payload) override;
  void listen_native(std::string event, std::function<void(const std::string&)> handler) override;
  std::vector<std::string> window_labels() const override;
  ShellStatus window_request(std::string_view label, WindowRequest request) override;
  void manage(std::shared_ptr<const AppState> state) override;
  std::shared_ptr<const AppState> app_state() const override;

  // ---- used by the facilities, on the GTK thread -----------------------------
  const ShellConfiguration& config() const { return config_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  ShellMenus& menus() const { return *menus_; }
  // Runs `request` on the GTK thread; the caller must be on it.
  ShellStatus carry_out(WindowRequest request);
  // The user's close (title-bar button or the page's window:close): asks
  // the page when it listens for "window:close-requested", else quits.
  void request_close();
  void answer_close_request(std::uint64_t id, bool prevent);
  // Hides the window, ends the loop and the process (or execs it again).
  void quit(int code);
  void relaunch();
  void page_listens(const std::string& event, bool listening);
  // Paths a file dialog of this run produced; the file facility reads only these.
  void allow_path(const std::string& path);
  bool path_allowed(const std::string& path) const;
  const WindowState& window_state() const { return window_state_; }
  void note_present(const std::optional<std::string>& startup_id);
  void evaluate_for_test(const std::string& body,
                         std::function<void(Result<std::string, std::string>)> done);

 private:
  struct QueuedEvent {
    std::string event;
    std::string payload;  // JSON text
  };

  void on_command_line(GApplicationCommandLine* command_line);
  void create_window();
  void create_view();
  void drain_events();
  void deliver_links(const std::string& links);
  void hold_start_links(const std::string& links);
  void release_start_links();
  void handle_page_request(JSCValue* message, WebKitScriptMessageReply* reply);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool is_page_uri(const char* uri) const;
  void arm_update_trial();
  void page_reached();

  static int on_command_line_signal(GApplication*, GApplicationCommandLine*, gpointer);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  void restore_place();
  void keep_frame_on_screen();
  void place_changed();
  void save_place();
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);

  ShellConfiguration config_;
  ShellHooks hooks_;
  std::vector<std::string> argv_;
  std::string executable_;  // resolved once: after an update /proc/self/exe names the old file
  bool automation_ = false;

  GtkApplication* app_ = nullptr;
  // Held from the start: once its loop has ended the application no longer
  // hands out its connection, and a relaunch must still release the name.
  GDBusConnection* bus_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  bool started_ = false;
  int exit_code_ = 0;
  bool relaunching_ = false;
  std::optional<std::chrono::steady_clock::time_point> quit_started_;
  // Ready once the engine has stopped, begun with the quit.
  std::shared_future<void> engine_stopped_;

  mutable std::mutex mutex_;
  std::deque<QueuedEvent> queue_;
  bool drain_scheduled_ = false;
  std::multimap<std::string, std::function<void(const std::string&)>> native_listeners_;
  std::shared_ptr<const AppState> state_;
  std::set<std::string> allowed_paths_;

  // GTK thread only.
  std::map<std::string, int> page_listeners_;
  std::uint64_t next_close_id_ = 1;
  std::optional<std::uint64_t> pending_close_;
  std::optional<std::string> start_links_;
  WindowState window_state_;
  // The window's last size and place, saved a moment after it settles and at quit.
  std::optional<std::filesystem::path> place_file_;
  WindowPlace place_;
  guint place_save_ = 0;
  // Chances left to see the window manager's frame once the window shows
  // (it is known only after the frame is drawn around it).
  int frame_checks_left_ = 3;
  std::unique_ptr<ShellMenus> menus_;
  bool page_reached_ = false;
};

// Installs the test control when VELMORA_TEST_CONTROL names a socket path
// (builds with tests only); defined in test_control.cpp.
void start_test_control(const std::shared_ptr<GtkShell>& shell);

// The shell runner handed to `run`.
int run_gtk_shell(const ShellConfiguration& config, ShellHooks hooks, int argc, char** argv);

}  // namespace velmora
