#include "apps/desktop/shell/gtk_shell.hpp"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include <fmt/format.h>

#include "apps/desktop/config/page_permissions.hpp"
#include "apps/desktop/host/data_dir.hpp"
#include "apps/desktop/host/deep_link.hpp"
#include "apps/desktop/host/engine_stop.hpp"
#include "apps/desktop/host/executable_path.hpp"
#include "apps/desktop/shell/bridge_script.hpp"
#include "apps/desktop/shell/facilities.hpp"
#include "apps/desktop/shell/network_process.hpp"
#include "apps/desktop/shell/page_reply.hpp"
#include "apps/desktop/shell/quit_deadline.hpp"
#include "apps/desktop/shell/shell_menus.hpp"
#include "apps/desktop/shell/view_tooltips.hpp"
#include "apps/desktop/shell/window_focus.hpp"
#include "apps/desktop/update/update_install.hpp"
#include "core/runtime/log.hpp"
#include "types/json_reader.hpp"

namespace velmora {
namespace {

constexpr std::size_t events_per_batch = 500;
// Long enough for a loaded machine's page to answer; short enough that a
// hung page still lets the window close.
constexpr auto close_answer_wait = std::chrono::seconds(5);
constexpr auto view_teardown_bound = std::chrono::seconds(2);
// How long a start after a relaunch waits for the image before it to finish
// writing the page's storage (see wait_for_earlier_network_processes).
constexpr auto earlier_storage_bound = std::chrono::seconds(10);
// From the quit's start to the process's end: GTK's own shutdown, then the
// view's teardown above, with room to spare; measured at 0.1-0.3 s on two
// cores shared with a busy loop.
constexpr auto quit_bound = std::chrono::seconds(4);
// How long, from the quit's start, its end waits for the engine to stop
// and its downloads to store their last counts; beyond it the next
// start-up repairs the rows.
constexpr auto engine_stop_bound = std::chrono::seconds(2);
constexpr const char* shell_log_target = "velmora_downloader_lib::shell";
constexpr auto start_links_wait = std::chrono::seconds(15);
constexpr auto update_trial_bound = std::chrono::seconds(60);

long long ms_between(std::chrono::steady_clock::time_point from,
                     std::chrono::steady_clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

bool on_gtk_thread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

// Runs `work` on the GTK thread and waits for it.
template <typename Work>
auto on_gtk_thread_and_wait(Work&& work) -> decltype(work()) {
  if (on_gtk_thread()) return work();
  using Answer = decltype(work());
  struct Call {
    std::function<Answer()> work;
    std::promise<Answer> answer;
  };
  auto* call = new Call{std::forward<Work>(work), {}};
  auto future = call->answer.get_future();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        c->answer.set_value(c->work());
        delete c;
        return G_SOURCE_REMOVE;
      },
      call, nullptr);
  return future.get();
}

std::string automation_variable() {
  const char* value = std::getenv("VELMORA_AUTOMATION");
  return value != nullptr ? value : "";
}

}  // namespace

GtkShell::GtkShell(const ShellConfiguration& config, ShellHooks hooks, int argc, char** argv)
    : config_(config), hooks_(std::move(hooks)), executable_(saved_executable_path().string()) {
  for (int i = 0; i < argc; ++i) argv_.emplace_back(argv[i]);
  // WebDriver may drive the program only when a test asks for it.
  automation_ = automation_variable() == "1";
}

GtkShell::~GtkShell() {
  menus_.reset();
  g_clear_object(&bus_);
  if (app_ != nullptr) g_object_unref(app_);
}

// ---- Application and window -----------------------------------------------

int GtkShell::run() {
  app_ = gtk_application_new(config_.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line_signal), this);
  std::vector<char*> args;
  for (auto& arg : argv_) args.push_back(arg.data());
  const int status =
      g_application_run(G_APPLICATION(app_), static_cast<int>(args.size()), args.data());
  if (!started_) return status;  // a second launch: its links went to the first

  // The loop has ended by quit() or relaunch(): let the view go, bounded.
  // The tray goes first, so its sources do not keep the drain below busy.
  const auto loop_ended = std::chrono::steady_clock::now();
  menus_.reset();
  const std::vector<pid_t> network = web_network_processes();
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  view_ = nullptr;
  // Dropping the last web context closes the page's website-data session:
  // the network process writes the local storage to disk and ends. Until it
  // has, a start right after this one could read the storage without the
  // page's last writes.
  g_clear_object(&context_);
  const auto let_go = std::chrono::steady_clock::now();
  const auto deadline = let_go + view_teardown_bound;
  const auto storage_written = [&network] {
    return std::all_of(network.begin(), network.end(), process_ended);
  };
  // WebKit ends its network process from main-loop work of its own, so the
  // loop keeps turning; the deadline is checked before every dispatch, and
  // a dispatch that runs long is cut by the quit's own bound.
  long long longest_dispatch_ms = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (g_main_context_pending(nullptr)) {
      const auto dispatch = std::chrono::steady_clock::now();
      g_main_context_iteration(nullptr, FALSE);
      longest_dispatch_ms =
          std::max(longest_dispatch_ms, ms_between(dispatch, std::chrono::steady_clock::now()));
    } else if (storage_written()) {
      break;
    } else {
      g_usleep(5000);
    }
  }
  log::logger(shell_log_target)
      ->debug(
          "Quit: GTK's shutdown took {} ms, the view's release {} ms; the page's storage {} "
          "after {} ms (longest dispatch {} ms)",
          ms_between(quit_started_.value_or(loop_ended), loop_ended),
          ms_between(loop_ended, let_go), storage_written() ? "was written" : "was not yet written",
          ms_between(let_go, std::chrono::steady_clock::now()), longest_dispatch_ms);
  if (engine_stopped_.valid() &&
      engine_stopped_.wait_until(quit_started_.value_or(loop_ended) + engine_stop_bound) !=
          std::future_status::ready) {
    log::logger(shell_log_target)
        ->warn(
            "Quit: the engine did not stop within {} s; its running rows are repaired at the "
            "next start",
            engine_stop_bound.count());
  }
  if (relaunching_) {
    if (bus_ != nullptr) {
      GVariant* released = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", config_.identifier.c_str()), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (released != nullptr) g_variant_unref(released);
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    std::vector<char*> again;
    for (auto& arg : argv_) again.push_back(arg.data());
    again.push_back(nullptr);
    execv(executable_.c_str(), again.data());
    std::fprintf(stderr, "Failed to relaunch %s\n", executable_.c_str());
    return 1;
  }
  return exit_code_;
}

int GtkShell::on_command_line_signal(GApplication*, GApplicationCommandLine* command_line,
                                     gpointer self) {
  static_cast<GtkShell*>(self)->on_command_line(command_line);
  return 0;  // a second launch exits with 0 once its links are handed over
}

void GtkShell::on_command_line(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  g_strfreev(argv);
  const std::string links = links_among_arguments(arguments);

  if (!started_) {
    started_ = true;
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_))) {
      bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    }
    create_window();
    auto setup = hooks_.setup(shared_from_this());
    if (!setup) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                   setup.error().c_str());
      std::fflush(stdout);
      std::fflush(stderr);
      _exit(1);
    }
    start_test_control(shared_from_this());
    // Links given at start reach the handler the hook has registered once
    // the page listens for the dialog request (its load is asynchronous),
    // or after a bounded wait.
    if (!links.empty()) hold_start_links(links);
    return;
  }

  // A second launch hands over its links and leaves; this instance comes forward.
  std::optional<std::string> startup_id;
  if (GVariant* platform = g_application_command_line_get_platform_data(command_line)) {
    const gchar* id = nullptr;
    if (g_variant_lookup(platform, "desktop-startup-id", "&s", &id) && id != nullptr) {
      startup_id = id;
    }
    g_variant_unref(platform);
  }
  if (window_ != nullptr) {
    if (startup_id) gtk_window_set_startup_id(window_, startup_id->c_str());
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
    note_present(startup_id);
  }
  if (!links.empty()) deliver_links(links);
}

void GtkShell::hold_start_links(const std::string& links) {
  start_links_ = links;
  g_timeout_add_seconds(
      static_cast<guint>(start_links_wait.count()),
      [](gpointer self) -> gboolean {
        static_cast<GtkShell*>(self)->release_start_links();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::release_start_links() {
  if (!start_links_) return;
  const std::string links = std::move(*start_links_);
  start_links_.reset();
  // After the answer to the page's listen request, so its handler is set.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::pair<GtkShell*, std::string>> call(
            static_cast<std::pair<GtkShell*, std::string>*>(data));
        call->first->deliver_links(call->second);
        return G_SOURCE_REMOVE;
      },
      new std::pair<GtkShell*, std::string>(this, links), nullptr);
}

void GtkShell::deliver_links(const std::string& links) {
  std::vector<std::function<void(const std::string&)>> handlers;
  {
    std::lock_guard lock(mutex_);
    auto [first, last] = native_listeners_.equal_range(std::string(deep_link_event));
    for (auto it = first; it != last; ++it) handlers.push_back(it->second);
  }
  for (auto& handler : handlers) handler(links);
}

void GtkShell::create_window() {
  const auto& settings = config_.window;
  window_ = GTK_WINDOW(gtk_application_window_new(app_));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  restore_place();
  if (config_.assets != nullptr) {
    if (auto icon = config_.assets->lookup("/icon.png")) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
      if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->data()),
                                  icon->size(), nullptr) &&
          gdk_pixbuf_loader_close(loader, nullptr)) {
        gtk_window_set_icon(window_, gdk_pixbuf_loader_get_pixbuf(loader));
      }
      g_object_unref(loader);
    }
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_unmap), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);

  create_view();
  // The menu bar the page describes goes above the view.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  menus_ = std::make_unique<ShellMenus>(*this, window_, GTK_BOX(column));
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (hooks_.update_on_trial) arm_update_trial();
  webkit_web_view_load_uri(view_, settings.url.c_str());
}

void GtkShell::create_view() {
  if (const auto left = wait_for_earlier_network_processes(earlier_storage_bound); left > 0) {
    log::logger(shell_log_target)
        ->warn("The page's storage from before the relaunch was still being written after {} s",
               earlier_storage_bound.count());
  }
  // Website data (local storage) lives with the program's data, so it
  // survives restarts and goes wherever the data directory goes.
  WebKitWebsiteDataManager* data = nullptr;
  if (auto dir = app_data_dir_from_environment()) {
    const auto base = *dir / "webview";
    data =
        webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                        "base-cache-directory", (base / "cache").c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new(nullptr);
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context_, config_.asset_scheme.c_str(), on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, config_.asset_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              config_.asset_scheme.c_str());
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora",
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velmora",
                   G_CALLBACK(on_script_message), this);
  const std::string allow = config_.asset_origin + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* bootstrap =
      webkit_user_script_new(bridge_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, bootstrap);
  webkit_user_script_unref(bootstrap);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                   "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  hide_tooltips_on_press(view_);
  listen_native(std::string(withdraw_tooltip_event), [this](const std::string&) {
    if (view_ != nullptr) withdraw_tooltip(view_);
  });
}

// ---- The page's origin --------------------------------------------------------

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedAsset> asset;
  if (shell->is_page_uri(uri) && shell->config_.assets != nullptr) {
    asset = serve_embedded_asset(*shell->config_.assets, path != nullptr ? path : "");
  }
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = asset->bytes.size();
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* data = g_bytes_new_with_free_func(
      bytes->data(), size, [](gpointer owner) { delete static_cast<std::string*>(owner); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

bool GtkShell::is_page_uri(const char* uri) const {
  return uri != nullptr && is_page_origin(config_, uri);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  return static_cast<GtkShell*>(self)->decide_policy(decision, type) ? TRUE : FALSE;
}

bool GtkShell::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_uri(uri)) {
    webkit_policy_decision_use(decision);
    return true;
  }
  // Anything else never loads in the view: web links open in the desktop's
  // browser when the user clicked them; drops, sub-frames and scripts that
  // leave our origin are refused.
  const std::string text = uri != nullptr ? uri : "";
  const bool web = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
  if (web && webkit_navigation_action_is_user_gesture(action) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    g_app_info_launch_default_for_uri(text.c_str(), nullptr, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  // New windows are refused; a web address opens in the desktop's browser.
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string text = uri != nullptr ? uri : "";
  if ((text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0) &&
      webkit_navigation_action_is_user_gesture(action)) {
    g_app_info_launch_default_for_uri(text.c_str(), nullptr, nullptr);
  }
  return nullptr;
}

// ---- Requests from the page -------------------------------------------------

gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                     WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<GtkShell*>(self)->handle_page_request(message, reply);
  return TRUE;
}

void GtkShell::handle_page_request(JSCValue* message, WebKitScriptMessageReply* reply) {
  PageReply answer = make_page_reply(reply, jsc_value_get_context(message));
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  {
    gchar* text = jsc_value_to_json(message, 0);
    auto parsed = nlohmann::json::parse(text != nullptr ? text : "null", nullptr, false);
    g_free(text);
    if (parsed.is_object() && parsed.contains("name") && parsed["name"].is_string()) {
      name = parsed["name"].get<std::string>();
      if (parsed.contains("args") && !parsed["args"].is_null()) args = parsed["args"];
    }
  }
  if (name.empty()) return answer(fail(std::string("malformed request")));

  // Only our own page in the main window's top frame is answered: the
  // message does not say which frame sent it, so the view's document must
  // be ours (and navigation never leaves it, see decide_policy).
  const bool local = is_page_uri(webkit_web_view_get_uri(view_));
  if (!local) return answer(fail(fmt::format("Command {} not allowed by ACL", name)));
  page_reached();

  if (!is_facility_operation(name)) {
    hooks_.dispatch(
        shared_from_this(), std::move(name), std::move(args),
        [answer](Result<nlohmann::json, std::string> result) { answer(std::move(result)); });
    return;
  }
  if (auto allowed = check_page_permission(name, config_.window.label, local); !allowed) {
    return answer(fail(std::move(allowed).error()));
  }
  const auto& table = facility_table();
  const auto found = table.find(name);
  if (found == table.end()) return answer(fail(fmt::format("Command {} not supported", name)));
  found->second(*this, args, std::move(answer));
}

// ---- The first start of an update ---------------------------------------------------

void GtkShell::arm_update_trial() {
  g_timeout_add_seconds(
      static_cast<guint>(update_trial_bound.count()),
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        if (shell->page_reached_) return G_SOURCE_REMOVE;
        // The new program never reached the page: the old one comes back.
        if (auto restored = roll_back_update(shell->executable_); !restored) {
          std::fprintf(stderr, "%s\n", restored.error().c_str());
        }
        shell->relaunch();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::page_reached() {
  if (page_reached_) return;
  page_reached_ = true;
  if (hooks_.update_on_trial) end_trial(executable_);
}

// ---- Events to the page ----------------------------------------------------------

ShellStatus GtkShell::emit_to_page(std::string_view event, const nlohmann::json& payload) {
  // Never logs: the log forwarder calls this for every log line.
  QueuedEvent queued{std::string(event), json_text(payload)};
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(queued));
    schedule = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  if (schedule) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          static_cast<GtkShell*>(self)->drain_events();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  return Unit{};
}

void GtkShell::drain_events() {
  std::deque<QueuedEvent> events;
  std::vector<std::pair<std::function<void(const std::string&)>, std::string>> native;
  {
    std::lock_guard lock(mutex_);
    events.swap(queue_);
    drain_scheduled_ = false;
    for (const auto& queued : events) {
      auto [first, last] = native_listeners_.equal_range(queued.event);
      for (auto it = first; it != last; ++it) native.emplace_back(it->second, queued.payload);
    }
  }
  for (auto& [handler, payload] : native) handler(payload);
  if (view_ == nullptr || !is_page_uri(webkit_web_view_get_uri(view_))) return;

  std::string script;
  std::size_t in_batch = 0;
  const auto flush = [&] {
    if (in_batch == 0) return;
    script += "]);";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    script.clear();
    in_batch = 0;
  };
  for (const auto& queued : events) {
    if (in_batch == 0) script = "window.__VELMORA__&&window.__VELMORA__.__deliver([";
    if (in_batch > 0) script += ',';
    script += '[';
    script += json_text(nlohmann::json(queued.event));
    script += ',';
    script += queued.payload;
    script += ']';
    if (++in_batch == events_per_batch) flush();
  }
  flush();
}

void GtkShell::listen_native(std::string event, std::function<void(const std::string&)> handler) {
  std::lock_guard lock(mutex_);
  native_listeners_.emplace(std::move(event), std::move(handler));
}

void GtkShell::page_listens(const std::string& event, bool listening) {
  int& count = page_listeners_[event];
  count = std::max(0, count + (listening ? 1 : -1));
  if (listening && event == "show-new-download-dialog") release_start_links();
}

// ---- Windows ---------------------------------------------------------------------

std::vector<std::string> GtkShell::window_labels() const {
  return on_gtk_thread_and_wait([this] {
    return window_ != nullptr ? std::vector<std::string>{config_.window.label}
                              : std::vector<std::string>{};
  });
}

ShellStatus GtkShell::window_request(std::string_view label, WindowRequest request) {
  const std::string wanted(label);
  return on_gtk_thread_and_wait([this, wanted, request]() -> ShellStatus {
    if (window_ == nullptr || wanted != config_.window.label) {
      return fail(fmt::format("window not found: {}", wanted));
    }
    return carry_out(request);
  });
}

ShellStatus GtkShell::carry_out(WindowRequest request) {
  if (window_ == nullptr) return fail(std::string("window not found: main"));
  switch (request) {
    case WindowRequest::show:
      gtk_widget_show(GTK_WIDGET(window_));
      break;
    case WindowRequest::unminimize:
      gtk_window_deiconify(window_);
      break;
    case WindowRequest::set_focus:
      present_with_focus(window_);
      note_present(std::nullopt);
      break;
    case WindowRequest::request_user_attention:
      gtk_window_set_urgency_hint(window_, TRUE);
      break;
    case WindowRequest::hide:
      gtk_widget_hide(GTK_WIDGET(window_));
      break;
  }
  return Unit{};
}

void GtkShell::note_present(const std::optional<std::string>& startup_id) {
  window_state_.last_present_startup_id = startup_id;
  ++window_state_.present_count;
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShell*>(self)->request_close();
  return TRUE;  // the window stays until the page has had its say
}

void GtkShell::request_close() {
  const auto listening = page_listeners_.find("window:close-requested");
  if (listening == page_listeners_.end() || listening->second == 0) return quit(0);
  const std::uint64_t id = next_close_id_++;
  pending_close_ = id;
  (void)emit_to_page("window:close-requested", {{"id", id}});
  struct Wait {
    GtkShell* shell;
    std::uint64_t id;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::chrono::milliseconds(close_answer_wait).count()),
      [](gpointer data) -> gboolean {
        auto* wait = static_cast<Wait*>(data);
        // No answer in time: the close goes on.
        if (wait->shell->pending_close_ == wait->id)
          wait->shell->answer_close_request(wait->id, false);
        return G_SOURCE_REMOVE;
      },
      new Wait{this, id}, [](gpointer data) { delete static_cast<Wait*>(data); });
}

void GtkShell::answer_close_request(std::uint64_t id, bool prevent) {
  if (pending_close_ != id) return;
  pending_close_.reset();
  if (!prevent) quit(0);
}

gboolean GtkShell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->window_state_.iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    shell->place_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    shell->place_changed();
  }
  return FALSE;
}

// ---- The window's size and place across starts -------------------------------------

namespace {

// Each monitor's usable area (panels left out), the primary one first: a
// window that no monitor shows any more opens there.
std::vector<ScreenArea> usable_monitors() {
  std::vector<ScreenArea> monitors;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; display != nullptr && i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const ScreenArea usable{area.x, area.y, area.width, area.height};
    if (gdk_monitor_is_primary(monitor)) {
      monitors.insert(monitors.begin(), usable);
    } else {
      monitors.push_back(usable);
    }
  }
  return monitors;
}

}  // namespace

void GtkShell::restore_place() {
  const auto& settings = config_.window;
  place_ = WindowPlace{0, 0, settings.width, settings.height, false};
  if (auto dir = app_data_dir_from_environment()) place_file_ = window_place_file(*dir);
  const auto saved = place_file_ ? read_window_place(*place_file_) : std::nullopt;
  if (!saved) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    return;
  }
  const auto restored =
      restored_window_place(*saved, settings.min_width, settings.min_height, usable_monitors());
  place_ = *saved;
  place_.width = restored.width;
  place_.height = restored.height;
  place_.x = restored.position.first;
  place_.y = restored.position.second;
  gtk_window_set_default_size(window_, restored.width, restored.height);
  gtk_window_move(window_, restored.position.first, restored.position.second);
  if (restored.maximized) gtk_window_maximize(window_);
}

// The size and place of a window that is neither maximized nor full screen:
// a maximized one keeps the size it goes back to.
gboolean GtkShell::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->keep_frame_on_screen();
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(shell->window_));
  const auto state = surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};
  if ((state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                GDK_WINDOW_STATE_ICONIFIED)) == 0) {
    gtk_window_get_size(shell->window_, &shell->place_.width, &shell->place_.height);
    gtk_window_get_position(shell->window_, &shell->place_.x, &shell->place_.y);
    shell->place_changed();
  }
  return FALSE;
}

void GtkShell::place_changed() {
  if (!place_file_) return;
  if (place_save_ != 0) g_source_remove(place_save_);
  // A drag or a resize sends many events: the place is written once it rests.
  place_save_ = g_timeout_add(
      500,
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        shell->place_save_ = 0;
        shell->save_place();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::save_place() {
  if (!place_file_) return;
  if (auto saved = write_window_place(*place_file_, place_); !saved) {
    log::logger(shell_log_target)
        ->warn("The window's size and place were not kept: {}", saved.error());
  }
}

gboolean GtkShell::on_map(GtkWidget*, GdkEvent*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->window_state_.mapped = true;
  shell->keep_frame_on_screen();
  return FALSE;
}

// The place restored before the window showed counted its client area
// alone: the window manager's title bar and borders come on top. Once they
// are known, the window is fitted again with them, so that a window that
// fits stands whole and one that cannot (a 900×600 minimum on a 900×600
// screen) keeps its title bar on the screen. Once, at the first showing.
void GtkShell::keep_frame_on_screen() {
  if (frame_checks_left_ <= 0) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  if (surface == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
  --frame_checks_left_;
  if ((gdk_window_get_state(surface) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                                        GDK_WINDOW_STATE_ICONIFIED)) != 0) {
    frame_checks_left_ = 0;
    return;
  }
  GdkRectangle outer{};
  gdk_window_get_frame_extents(surface, &outer);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(surface, &x, &y);
  const int width = gdk_window_get_width(surface);
  const int height = gdk_window_get_height(surface);
  const auto frame =
      frame_around({outer.x, outer.y, outer.width, outer.height}, {x, y, width, height});
  // No frame yet, or the window's size is behind its frame's: the next
  // configure brings what is true.
  if (!frame) return;
  frame_checks_left_ = 0;
  const auto& settings = config_.window;
  const auto fitted =
      restored_window_place({outer.x, outer.y, width, height, false}, settings.min_width,
                            settings.min_height, usable_monitors(), *frame);
  if (fitted.width != width || fitted.height != height) {
    gtk_window_resize(window_, fitted.width, fitted.height);
  }
  if (fitted.position != std::pair{outer.x, outer.y}) {
    gtk_window_move(window_, fitted.position.first, fitted.position.second);
  }
}

gboolean GtkShell::on_unmap(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShell*>(self)->window_state_.mapped = false;
  return FALSE;
}

// ---- Quit and relaunch ------------------------------------------------------------

void GtkShell::quit(int code) {
  // The engine stops on a thread of its own, its downloads storing their
  // last counts; the quit's end waits for it only up to a bound, as joining
  // every download (or a running ffmpeg) could take minutes. The start-up
  // repair covers the rows it did not reach.
  exit_code_ = code;
  if (place_save_ != 0) {
    g_source_remove(place_save_);
    place_save_ = 0;
    save_place();
  }
  if (!quit_started_) {
    quit_started_ = std::chrono::steady_clock::now();
    // A relaunch must reach its exec; its waits are bounded one by one.
    if (!relaunching_) end_process_after(quit_bound, code);
    engine_stopped_ = stop_engine_in_background(app_state());
  }
  if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
  g_application_quit(G_APPLICATION(app_));
}

void GtkShell::relaunch() {
  relaunching_ = true;
  quit(0);
}

// ---- State, paths ---------------------------------------------------------------------

void GtkShell::manage(std::shared_ptr<const AppState> state) {
  std::lock_guard lock(mutex_);
  if (!state_) state_ = std::move(state);
}

std::shared_ptr<const AppState> GtkShell::app_state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void GtkShell::allow_path(const std::string& path) {
  std::lock_guard lock(mutex_);
  allowed_paths_.insert(path);
}

bool GtkShell::path_allowed(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return allowed_paths_.count(path) != 0;
}

// ---- WebDriver ------------------------------------------------------------------------

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->config_.product_name.c_str());
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkShell*>(self)->view_;
}

void GtkShell::on_view_close(WebKitWebView*, gpointer self) {
  // WebDriver ends its session by closing the view.
  static_cast<GtkShell*>(self)->quit(0);
}

// ---- Test control -----------------------------------------------------------------------

void GtkShell::evaluate_for_test(const std::string& body,
                                 std::function<void(Result<std::string, std::string>)> done) {
  // The quit has let the view go and waits for the page's storage.
  if (view_ == nullptr) return done(fail(std::string("the page is gone")));
  auto* callback = new std::function<void(Result<std::string, std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string, std::string>)>> finish(
            static_cast<std::function<void(Result<std::string, std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string text = error != nullptr ? error->message : "failed";
          if (error != nullptr) g_error_free(error);
          (*finish)(fail(std::move(text)));
          return;
        }
        std::string json = "null";
        if (!jsc_value_is_undefined(value)) {
          gchar* text = jsc_value_to_json(value, 0);
          if (text != nullptr) json = text;
          g_free(text);
        }
        g_object_unref(value);
        (*finish)(std::move(json));
      },
      callback);
}

int run_gtk_shell(const ShellConfiguration& config, ShellHooks hooks, int argc, char** argv) {
  auto shell = std::make_shared<GtkShell>(config, std::move(hooks), argc, argv);
  return shell->run();
}

}  // namespace velmora
