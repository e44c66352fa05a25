// The updater: checks, downloads and installs run on a thread of their own
// (network and disk), and answer the page from there.

#include <thread>

#include "apps/desktop/host/executable_path.hpp"
#include "apps/desktop/shell/facilities.hpp"
#include "apps/desktop/update/update_build_values.hpp"
#include "apps/desktop/update/updater.hpp"

namespace velmora {
namespace {

using nlohmann::json;

// Connects the page's updater requests to one Updater shared by the whole process. The first
// request that needs it builds it from the build values and the shell's configuration. Checks,
// downloads and installs then run on detached threads, which send the reply themselves, while the
// two plain queries answer directly. The rid from the page is read before the thread starts and
// handed on.
constexpr auto version_answer_bound = std::chrono::seconds(30);

// The static is built once, even if first calls coincide, using the shell of the first call; later
// calls get the same object whatever shell they pass. It outlives the request, so the workers can
// hold a reference to it.
Updater& updater(const GtkShell& shell) {
  static Updater instance = [&] {
    const auto& values = update_build_values();
    UpdaterSettings settings;
    settings.endpoint = values.endpoint;
    settings.public_key = values.public_key;
    settings.platform = values.platform;
    settings.running_version = shell.config().version;
    settings.executable = saved_executable_path();
    settings.download_dir =
        std::filesystem::path(g_get_user_cache_dir()) / shell.config().identifier / "updates";
    return Updater(std::move(settings), make_https_fetcher(values.ca_file),
                   [](const std::filesystem::path& program) {
                     return probe_program_version(program, version_answer_bound);
                   });
  }();
  return instance;
}

// Only an unsigned JSON integer counts: 7 gives 7, while -1, 7.0, "7" or a missing rid gives
// nullopt.
std::optional<std::uint64_t> rid_arg(const json& args) {
  if (args.is_object() && args.contains("rid") && args["rid"].is_number_unsigned()) {
    return args["rid"].get<std::uint64_t>();
  }
  return std::nullopt;
}

template <typename Work>
void off_thread(PageReply reply, Work work) {
  // Both are moved into the thread because the request function returns before the work ends. For
  // the same reason work must not hold a reference to args; the callers capture a copied rid
  // instead. Failures have to come back in the result, since an exception leaving a thread ends
  // the process.
  std::thread([reply = std::move(reply), work = std::move(work)]() mutable {
    reply(work());
  }).detach();
}

// Success carries no value of its own, so the page gets null for it.
Result<json, std::string> null_or_error(Status<std::string> status) {
  if (!status) return fail(std::move(status).error());
  return json(nullptr);
}

}  // namespace

void add_updater_facilities(FacilityTable& table) {
  table.emplace("updater:system_install", [](GtkShell& shell, const json&, PageReply reply) {
    reply(json(updater(shell).system_install()));
  });
  // A build without an update address never finds an update: the page says
  // so rather than calling this version the latest.
  table.emplace("updater:has_source", [](GtkShell&, const json&, PageReply reply) {
    reply(json(!update_build_values().endpoint.empty()));
  });
  table.emplace("updater:check", [](GtkShell& shell, const json&, PageReply reply) {
    Updater& instance = updater(shell);
    off_thread(std::move(reply), [&instance]() -> Result<json, std::string> {
      auto offer = instance.check();
      if (!offer) return fail(std::move(offer).error());
      // There are two layers here: the outer one says whether the check worked, the inner one
      // whether it found an offer. A check that works but finds nothing answers null, not an
      // error.
      return *offer ? update_offer_json(**offer) : json(nullptr);
    });
  });
  table.emplace("updater:download", [](GtkShell& shell, const json& args, PageReply reply) {
    Updater& instance = updater(shell);
    off_thread(std::move(reply),
               [&instance, rid = rid_arg(args)] { return null_or_error(instance.download(rid)); });
  });
  table.emplace("updater:install", [](GtkShell& shell, const json& args, PageReply reply) {
    Updater& instance = updater(shell);
    off_thread(std::move(reply),
               [&instance, rid = rid_arg(args)] { return null_or_error(instance.install(rid)); });
  });
  table.emplace("updater:download_and_install",
                [](GtkShell& shell, const json& args, PageReply reply) {
                  Updater& instance = updater(shell);
                  off_thread(std::move(reply), [&instance, rid = rid_arg(args)] {
                    return null_or_error(instance.download_and_install(rid));
                  });
                });
}

}  // namespace velmora
