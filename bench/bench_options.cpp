/*
 * Turns the argument list into a BenchOptions value or into a message saying why it cannot. The
 * arguments are walked once, left to right, an option's value being the argument after it, and the
 * combination is checked only when all of them are known. Numbers go through parse_positive and
 * refusals through refuse, so a result holds either options or an error text.
 */
#include "bench/bench_options.hpp"

#include <charconv>
#include <limits>
#include <string_view>

namespace velmora::bench {

namespace {

// Accepts text only when all of it is a number above zero that fits the type. "12x" fails because
// parsing stops before the end; empty text, a minus sign on an unsigned type or a value too large
// makes from_chars report an error.
template <typename Number>
std::optional<Number> parse_positive(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

OptionsOrError refuse(std::string message) {
  return {std::nullopt, std::move(message)};
}

}  // namespace

OptionsOrError parse_bench_options(const std::vector<std::string>& args) {
  BenchOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takes_value = arg == "--data-dir" || arg == "--dest" || arg == "--segments" ||
                             arg == "--limit" || arg == "--global-limit" ||
                             arg == "--progress-log" || arg == "--seed-history";
    // Keeps each args[++i] below in range. A new option with a value has to join the list above
    // too, or it would read past the end when given last.
    if (takes_value && i + 1 >= args.size()) return refuse(arg + " needs a value");
    if (arg == "--data-dir") {
      options.data_dir = args[++i];
    } else if (arg == "--dest") {
      options.dest = args[++i];
    } else if (arg == "--segments") {
      options.segments = parse_positive<std::uint32_t>(args[++i]);
      if (!options.segments) return refuse("--segments wants a positive whole number");
    } else if (arg == "--limit") {
      options.limit = parse_positive<std::uint64_t>(args[++i]);
      if (!options.limit) return refuse("--limit wants a positive number of bytes per second");
    } else if (arg == "--global-limit") {
      options.global_limit = parse_positive<std::uint64_t>(args[++i]);
      if (!options.global_limit) {
        return refuse("--global-limit wants a positive number of bytes per second");
      }
    } else if (arg == "--progress-log") {
      options.progress_log = args[++i];
    } else if (arg == "--seed-history") {
      options.seed_history = parse_positive<std::uint64_t>(args[++i]);
      if (!options.seed_history) return refuse("--seed-history wants a positive number of rows");
    } else if (arg == "--resume") {
      options.resume = true;
    } else if (arg == "--no-hash") {
      options.hash = false;
    } else if (arg.starts_with("--")) {
      return refuse("unknown option " + arg);
    } else {
      // Only a double dash marks an option, so "-x" lands here as well. The order is kept, as the
      // first URL is the one --limit applies to.
      options.urls.push_back(arg);
    }
  }
  if (options.data_dir.empty()) return refuse("--data-dir is required");
  if (options.dest.empty()) return refuse("--dest is required");
  // Seeding is settled before the URL rules, because the last check would refuse a command line
  // without a URL.
  if (options.seed_history) {
    if (!options.urls.empty() || options.resume) return refuse("--seed-history takes no URL");
    return {std::move(options), {}};
  }
  if (options.resume && !options.urls.empty()) return refuse("--resume takes no URL");
  if (!options.resume && options.urls.empty()) return refuse("a URL is required");
  return {std::move(options), {}};
}

}  // namespace velmora::bench
