#include "apps/desktop/host/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "apps/desktop/host/executable_path.hpp"
#include "apps/desktop/host/log_setup.hpp"
#include "apps/desktop/host/setup_app.hpp"
#include "apps/desktop/update/update_build_values.hpp"
#include "apps/desktop/update/update_install.hpp"
#include "apps/desktop/update/version_probe.hpp"

namespace velmora {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // No exit handlers: engine threads may still run and static objects must
  // not be torn down under them.
  _exit(code);
}

}  // namespace

bool run_on_big_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  const int created =
      pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (created != 0) return false;
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  return true;
}

void run(int argc, char** argv, const EmbeddedAssetTable& assets, const ShellRunner& shell) {
  save_executable_path();
  // Answered before any display or bus is touched: the updater runs a new
  // executable this way before it replaces the running one.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(version_line("Velmora Downloader", update_build_values().version).c_str(), stdout);
    end_process(0);
  }
  // An update whose first start never reached the page is taken back.
  const TrialStart trial = begin_trial_start(saved_executable_path());
  if (trial == TrialStart::rolled_back) {
    const std::string executable = saved_executable_path().string();
    execv(executable.c_str(), argv);
    std::fprintf(stderr, "Failed to relaunch %s\n", executable.c_str());
    end_process(1);
  }

  // Some GPU drivers give blank windows with WebKit's DMA-BUF renderer.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  install_logging(process_log_forwarder());

  ShellConfiguration config;
  if (!run_on_big_stack([&] { config = build_app_context(assets); })) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(errno));
    end_process(101);
  }

  ShellHooks hooks;
  hooks.setup = [](const std::shared_ptr<ShellPort>& port) {
    return setup_app(port, default_setup_dependencies());
  };
  hooks.dispatch = dispatch_command;
  hooks.update_on_trial = trial == TrialStart::on_trial;
  end_process(shell(config, std::move(hooks), argc, argv));
}

}  // namespace velmora
