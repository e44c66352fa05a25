/*
 * Splits an accelerator at its plus signs, reads the last part as the key and those before it as
 * modifiers, and joins them again in GTK's spelling. Modifiers are gathered as flags first, so
 * their order and repeats in the input leave no trace in the output. The check for bindable
 * accelerators compares this normalised text with a short list, so "cmd+b" and "CmdOrCtrl+B" get
 * the same answer.
 */
#include "apps/desktop/host/menu_accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace velmora {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> punctuation{{
    {",", "comma"},
    {".", "period"},
    {"-", "minus"},
    {"=", "equal"},
    {"/", "slash"},
    {"\\", "backslash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"`", "grave"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"Plus", "plus"},
    {"Space", "space"},
    {"Tab", "Tab"},
    {"Enter", "Return"},
    {"Escape", "Escape"},
    {"Delete", "Delete"},
    {"Backspace", "BackSpace"},
}};

// The values index both modifier_names and the held flags, so names and enumerators must stay in
// the same order.
enum Modifier { primary, control, shift, alt, super, modifier_count };
constexpr std::array<std::string_view, modifier_count> modifier_names{
    "<Primary>", "<Control>", "<Shift>", "<Alt>", "<Super>"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<Modifier> modifier(std::string_view part) {
  const std::string name = lower(part);
  if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmd" || name == "command") {
    return primary;
  }
  if (name == "ctrl" || name == "control") return control;
  if (name == "shift") return shift;
  if (name == "alt" || name == "option") return alt;
  if (name == "super" || name == "meta") return super;
  return std::nullopt;
}

std::optional<std::string> key_name(std::string_view part) {
  if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])) != 0) {
    return lower(part);
  }
  // Compared with case, unlike modifiers and letters: "Enter" is found, "enter" is not.
  for (const auto& [notation, name] : punctuation) {
    if (notation == part) return std::string(name);
  }
  // The number is read and written anew, so "f05" gives "F5", while "F0" and "F25" give nothing.
  if (part.size() >= 2 && (part[0] == 'F' || part[0] == 'f') &&
      std::all_of(part.begin() + 1, part.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    const int number = std::stoi(std::string(part.substr(1)));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator(std::string_view notation) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The bound includes the end so that a trailing separator yields an empty last part: "Ctrl+"
  // splits into "Ctrl" and "", and key_name refuses the latter.
  while (start <= notation.size()) {
    std::size_t plus = notation.find('+', start);
    // A "+" right after another separator is the key itself ("Ctrl++").
    if (plus == start && plus != std::string_view::npos && plus + 1 == notation.size()) {
      parts.push_back("Plus");
      break;
    }
    if (plus == std::string_view::npos) plus = notation.size();
    parts.push_back(notation.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return std::nullopt;
  std::array<bool, modifier_count> held{};
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto found = modifier(parts[i]);
    if (!found) return std::nullopt;
    held[*found] = true;
  }
  const auto key = key_name(parts.back());
  if (!key) return std::nullopt;
  std::string out;
  // Walking the enum instead of the input fixes the order: "Shift+CmdOrCtrl+N" comes out as
  // "<Primary><Shift>n".
  for (int m = 0; m < modifier_count; ++m) {
    if (held[m]) out += modifier_names[m];
  }
  return out + *key;
}

bool menu_binds_accelerator(std::string_view notation) {
  const auto converted = gtk_accelerator(notation);
  if (!converted) return false;
  // Entries must be written just as gtk_accelerator emits them; "<Shift><Primary>n" would never
  // match.
  static constexpr std::array<std::string_view, 5> bound{"<Primary>b", "<Primary>e", "<Primary>i",
                                                         "<Primary>q", "<Primary><Shift>n"};
  return std::find(bound.begin(), bound.end(), *converted) != bound.end();
}

}  // namespace velmora
