/*
 * Reads look-check scripts, dictionaries and key lists from the source tree, drives the page
 * through its own buttons and fields, and returns what the page reports about its looks.
 * source_root() finds the tree; the dictionaries then give the button titles, in the language
 * shown, from which the CSS selectors for clicks are built. Actions go through the input helpers
 * and are confirmed by polling page_text() until the page shows the result. The two fault checks
 * paste a script file into an evaluated function and hand back its JSON. Dictionaries, key lists
 * and scripts are read once per process and kept in function-local statics.
 */
#include "tests/display/page_looks.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "tests/display/page_input.hpp"

namespace velmora::testkit {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A file that can't be opened gives an empty string, not an error, so a wrong path shows up only
// later, as a missing dictionary text or a script without content.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);) {
    // Blank lines are dropped, so an empty text never becomes a dictionary key.
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The key lists the page's browser checks compare visible texts with.
json dictionary_keys() {
  const auto support = source_root() / "apps/desktop/ui/tests/support";
  json keys = json::array();
  for (const char* file : {"dictionary-keys.txt", "dictionary-added-keys.txt"}) {
    for (auto& line : lines_of(support / file)) keys.push_back(line);
  }
  return keys;
}

// The namespaces a raw key starts with, as in the page's browser checks.
constexpr const char* key_namespaces =
    "about|appMenu|batchImport|bulkDelete|categories|categoryDialog|common|contextMenu|"
    "credentialPrompt|defaultNames|deleteDialog|devConsole|dnd|downloadInfo|downloadItem|"
    "downloads|dropZone|filterBar|filters|menu|newDownload|notifications|queueDialog|queues|"
    "settings|shell|sidebar|sort|status|toasts|toolbar|tray|update|welcome|queueManager|timePicker";

// JSON quoting turns a text into a literal with its quotes and backslashes escaped. It serves both
// as a JavaScript string and as the quoted value in a selector such as [lang="fr"].
std::string js(const std::string& text) {
  return json(text).dump();
}

// The page's own look check (cut texts, cramped names, cut placeholders,
// reversed figures, dialog actions out of reach), shared with its browser
// checks so that chromium and WebKit judge alike.
const std::string& look_faults_script() {
  static const std::string script =
      read_text(source_root() / "apps/desktop/ui/tests/support/look-faults.js");
  return script;
}

// The settings dialog's own check (title and Save in reach, the tab beside
// the navigation), shared with the page's browser checks.
const std::string& settings_layout_script() {
  static const std::string script =
      read_text(source_root() / "apps/desktop/ui/tests/support/settings-layout.js");
  return script;
}

// A dialog's entry zoom moves its choices: a click aimed while it runs can
// miss. True once no finite animation runs in the page.
bool animations_done(AppProcess& app) {
  // Endless animations, such as a spinner, are left out, since waiting for them would never
  // finish. A failed evaluation gives an empty text, which counts as not done.
  return page_text(app,
                   "document.getAnimations().every((a) => a.playState !== 'running' || "
                   "a.effect?.getTiming().iterations === Infinity)") == "true";
}

// Opens a picker with its header button and clicks the choice.
bool pick(AppProcess& app, const std::string& button, const std::string& choice) {
  // click_element() is false while the button is hidden or covered, so the click is tried again
  // until it lands or the time runs out.
  if (!eventually([&] { return click_element(app, button); }, 20s)) return false;
  if (!eventually([&] { return element_centre(app, choice).has_value() && animations_done(app); },
                  20s)) {
    return false;
  }
  return click_element(app, choice);
}

}  // namespace

std::filesystem::path source_root() {
  // The build folder's cache names the tree it was configured from.
  for (auto dir = program_path().parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
    // The walk climbs from the program's folder towards the file system root and takes the first
    // cache that holds the marker. Without one the result is an empty path, and paths built on it
    // become relative.
    const auto cache = dir / "CMakeCache.txt";
    if (!std::filesystem::exists(cache)) continue;
    const std::string marker = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (auto& line : lines_of(cache)) {
      if (line.rfind(marker, 0) == 0) return line.substr(marker.size());
    }
  }
  return {};
}

const json& dictionary(const std::string& language) {
  // Map entries stay in place when others are added, so the returned reference remains valid after
  // further languages are loaded.
  static std::map<std::string, json> loaded;
  auto found = loaded.find(language);
  if (found == loaded.end()) {
    const auto path = source_root() / "apps/desktop/ui/src/i18n/locales" / (language + ".json");
    // Parsing runs with exceptions off: a missing or malformed file is stored as a discarded
    // value. That is not an object, so each lookup in it ends in the "(no key)" text.
    found = loaded.emplace(language, json::parse(read_text(path), nullptr, false)).first;
  }
  return found->second;
}

std::string dictionary_text(const std::string& language, const std::string& key,
                            const json& values) {
  // Goes down one object per dotted part: "shell.language" looks up "shell", then "language"
  // inside it. A missing part, or an end that is not a string, yields "(no shell.language)", which
  // makes the failed selector or message readable.
  const json* node = &dictionary(language);
  std::istringstream parts(key);
  for (std::string part; std::getline(parts, part, '.');) {
    if (!node->is_object() || !node->contains(part)) return "(no " + key + ")";
    node = &(*node)[part];
  }
  std::string text = node->is_string() ? node->get<std::string>() : "(no " + key + ")";
  for (auto& [name, value] : values.items()) {
    const std::string placeholder = "{{" + name + "}}";
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
      // Values must be JSON strings: get<std::string>() throws on a number, so counts have to be
      // passed as text.
      text.replace(at, placeholder.size(), value.get<std::string>());
    }
  }
  return text;
}

std::string page_text(AppProcess& app, const std::string& expression) {
  // The expression lands inside String(...), so it must be a single expression without a
  // semicolon. Booleans come back as "true" or "false" and null as "null", which is why callers
  // compare with texts. A failed evaluation gives an empty string.
  const auto answer = app.eval("return String(" + expression + ");");
  return answer.is_object() ? answer.value("value", std::string()) : std::string();
}

bool choose_language(AppProcess& app, const std::string& from, const std::string& to) {
  const std::string button =
      "header button[title=" + js(dictionary_text(from, "shell.language")) + "]";
  if (!pick(app, button, "[role=dialog] [role=option][lang=" + js(to) + "]")) return false;
  return eventually(
      [&] {
        // Both conditions matter: the new language must be set and the picker gone, or the next
        // click could hit the closing dialog.
        return page_text(app, "document.documentElement.lang") == to &&
               page_text(app, "!!document.querySelector('[role=dialog]')") == "false";
      },
      30s);
}

bool choose_theme(AppProcess& app, const std::string& language, const std::string& theme) {
  const std::string button =
      "header button[title=" + js(dictionary_text(language, "shell.appearance")) + "]";
  if (!eventually([&] { return click_element(app, button); }, 20s)) return false;
  // The choices read System, Light, Dark in that order.
  const char* place = theme == "dark" ? "3" : theme == "light" ? "2" : "1";
  // nth-child counts from 1, so "dark" picks the third option; a name other than "dark" or "light"
  // picks the first.
  const std::string choice = std::string("[role=dialog] [role=option]:nth-child(") + place + ")";
  if (!eventually([&] { return element_centre(app, choice).has_value(); }, 20s)) return false;
  if (!click_element(app, choice)) return false;
  // "system" expects the dark class to be absent, so this wait relies on a display that prefers
  // light.
  const std::string dark = theme == "dark" ? "true" : "false";
  return eventually(
      [&] {
        return page_text(app, "document.documentElement.classList.contains('dark')") == dark &&
               page_text(app, "!!document.querySelector('[role=dialog]')") == "false";
      },
      30s);
}

bool type_at_a_persons_pace(AppProcess& app, const std::string& text) {
  // Sends one byte at a time and waits for the whole prefix: for "ab" the field must read "a"
  // before "b" is sent. The field must therefore start empty and the text be plain ASCII, as a
  // longer UTF-8 character would be split.
  for (std::size_t typed = 1; typed <= text.size(); ++typed) {
    if (!type_text(app, text.substr(typed - 1, 1))) return false;
    const std::string expected = text.substr(0, typed);
    if (!eventually([&] { return page_text(app, "document.activeElement.value") == expected; },
                    10s)) {
      return false;
    }
  }
  return true;
}

bool create_queue_as_user(AppProcess& app, const std::string& language, const std::string& name) {
  const std::string add =
      "aside [role=button][title=" + js(dictionary_text(language, "queues.addQueue")) + "]";
  // The choice clicked here is the name field itself, which gives it the focus that the typing
  // below needs.
  if (!pick(app, add, "#queue-name")) return false;
  if (!type_text(app, name) || !press_keys(app, "Return")) return false;
  return eventually(
      [&] {
        // Only elements without children are compared, by their exact trimmed text, so a container
        // whose text merely includes the name doesn't count.
        return page_text(app,
                         "!document.querySelector('[role=dialog]') && "
                         "[...document.querySelectorAll('aside *')].some((e) => "
                         "e.children.length === 0 && e.textContent.trim() === " +
                             js(name) + ")") == "true";
      },
      30s);
}

json visible_text_faults(AppProcess& app) {
  static const json keys = dictionary_keys();
  // Gathers text nodes, except those in scripts, styles or parents without size (screen-reader
  // texts stay in), plus titles, labels and placeholders. A text is raw if it is a listed key or
  // has the shape of one: "queues.addQueue" matches, "queues" alone does not. The four backslashes
  // shrink to two in the script and to one in the pattern, where the dot must be literal. The look
  // script is pasted as the value of a constant, so it has to be an expression.
  const auto answer = app.eval(
      "const keys = new Set(" + keys.dump() +
      ");"
      "const keyShape = new RegExp('^(" +
      std::string(key_namespaces) +
      ")\\\\.[A-Za-z]+(\\\\.[A-Za-z]+)?$');"
      "const texts = [];"
      "const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
      "for (let node = walker.nextNode(); node; node = walker.nextNode()) {"
      "  const text = node.textContent?.trim();"
      "  const parent = node.parentElement;"
      "  if (!text || !parent) continue;"
      "  if (parent.closest('script,style')) continue;"
      "  const rect = parent.getBoundingClientRect();"
      "  if (rect.width === 0 && rect.height === 0 && !parent.closest('.sr-only')) continue;"
      "  texts.push(text);"
      "}"
      "for (const el of document.querySelectorAll('[title],[aria-label],[placeholder]')) {"
      "  for (const attr of ['title', 'aria-label', 'placeholder']) {"
      "    const value = el.getAttribute(attr)?.trim();"
      "    if (value) texts.push(value);"
      "  }"
      "}"
      "const raw = texts.filter((text) => keys.has(text) || keyShape.test(text));"
      "const looks = " +
      look_faults_script() +
      ";"
      "return {dir: document.documentElement.dir || getComputedStyle(document.documentElement)"
      "  .direction, lang: document.documentElement.lang, raw, clipped: looks.cut,"
      "  cramped: looks.cramped, placeholders: looks.placeholders, figures: looks.figures,"
      "  actions: looks.actions, overlaps: looks.overlaps, emptied: looks.emptied,"
      "  roomy: looks.roomy, short: looks.short, danger: looks.danger, digits: looks.digits,"
      "  units: looks.units, covering: looks.covering, sides: looks.sides};");
  // A failed evaluation returns an object with "error" holding the whole answer, so it can't pass
  // for a page without faults.
  if (!answer.is_object() || !answer.value("ok", false)) return {{"error", answer}};
  return answer["value"];
}

json settings_layout_faults(AppProcess& app) {
  // The script opens with comment lines: parentheses keep it the returned value.
  const auto answer = app.eval("return (" + settings_layout_script() + ");");
  // Success yields an array, empty when sound; the error object is never equal to an empty array,
  // so a script that failed to run still fails such a comparison.
  if (!answer.is_object() || !answer.value("ok", false)) return {{"error", answer}};
  return answer["value"];
}

}  // namespace velmora::testkit
