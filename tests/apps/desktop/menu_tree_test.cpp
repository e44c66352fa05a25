/*
 * Tests the reading of the page's JSON menu description, its reduction to what Linux can show, and
 * the translation of its shortcuts. Small helpers build the JSON nodes, parse_menu_tree turns them
 * into MenuNode values or an error text, and linux_menu_tree takes over a parsed tree and returns
 * the trimmed one. The accelerator tests work on strings alone: one function converts the notation
 * to GTK's, the other decides whether the shortcut is bound at all.
 */
#include "apps/desktop/host/menu_tree.hpp"

#include <gtest/gtest.h>

#include "apps/desktop/host/menu_accelerator.hpp"

namespace velmora {
namespace {

using nlohmann::json;

json item(const char* id, const char* text = "Text") {
  // nlohmann::json turns a braced list into an object when each element is a pair that starts with
  // a string; otherwise it becomes an array. The helpers and the inline nodes below rely on this.
  return {{"kind", "item"}, {"id", id}, {"text", text}};
}
json predefined(const char* name) {
  return {{"kind", "predefined"}, {"item", name}};
}
json submenu(const char* id, json items) {
  // The id doubles as the visible text, so a test need not supply both. Ids share one namespace
  // across the whole tree, items and submenus alike, so the ids passed here must differ from those
  // of the items.
  return {{"kind", "submenu"}, {"id", id}, {"text", id}, {"items", std::move(items)}};
}
json tree(json items) {
  return {{"dir", "ltr"}, {"items", std::move(items)}};
}

TEST(MenuTree, RefusesBadTreesWithAClearText) {
  struct Case {
    const char* name;
    json value;
    const char* error_part;  // nullptr: accepted
  };
  // Rows with a null error_part must parse. A missing "dir" is accepted, while an unknown one is
  // refused. An empty id is reported like a missing one, and an optional field such as "enabled"
  // is refused when present with the wrong type.
  const Case cases[] = {
      {"a whole app menu",
       tree({submenu("file",
                     {item("new-download"), predefined("Separator"), predefined("CloseWindow")}),
             submenu("edit", {predefined("Undo"), predefined("Paste")})}),
       nullptr},
      {"rtl", {{"dir", "rtl"}, {"items", json::array()}}, nullptr},
      {"no dir is ltr", {{"items", json::array()}}, nullptr},
      {"unknown dir", {{"dir", "up"}, {"items", json::array()}}, "dir"},
      {"not an object", json::array(), "not an object"},
      {"no items", {{"dir", "ltr"}}, "no items"},
      {"unknown kind", tree({{{"kind", "checkbox"}, {"id", "a"}, {"text", "A"}}}),
       "unknown kind \"checkbox\""},
      {"no kind", tree({{{"id", "a"}, {"text", "A"}}}), "has no kind"},
      {"missing id", tree({{{"kind", "item"}, {"text", "A"}}}), "has no id"},
      {"empty id", tree({item("")}), "has no id"},
      {"duplicate id in one submenu", tree({item("a"), item("a")}), "\"a\" is used twice"},
      {"duplicate id across submenus", tree({submenu("s", {item("a")}), submenu("t", {item("a")})}),
       "\"a\" is used twice"},
      {"a submenu shares an item's id", tree({submenu("a", {item("a")})}), "used twice"},
      {"unknown predefined", tree({predefined("Bogus")}), "no known predefined item"},
      {"submenu without items", tree({{{"kind", "submenu"}, {"id", "s"}, {"text", "S"}}}),
       "has no items"},
      {"text of the wrong type", tree({{{"kind", "item"}, {"id", "a"}, {"text", 3}}}),
       "has no text"},
      {"enabled of the wrong type",
       tree({{{"kind", "item"}, {"id", "a"}, {"text", "A"}, {"enabled", "yes"}}}), "enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_menu_tree(c.value);
    if (c.error_part == nullptr) {
      // The error is read only when parsing failed, since a successful result holds none.
      EXPECT_TRUE(parsed.ok()) << (parsed ? "" : parsed.error());
    } else {
      ASSERT_FALSE(parsed.ok());
      // A substring is enough, so the wording around the named part may change without breaking
      // the row.
      EXPECT_NE(parsed.error().find(c.error_part), std::string::npos) << parsed.error();
    }
  }
}

TEST(MenuTree, KeepsTextsAsWrittenAndReadsEveryField) {
  const auto parsed = parse_menu_tree(
      {{"dir", "rtl"},
       {"items",
        {submenu("queues", {{{"kind", "item"},
                             {"id", "no-queues"},
                             {"text", "_Start & <b>go</b>"},
                             {"enabled", false},
                             {"accelerator", "CmdOrCtrl+E"}},
                            {{"kind", "predefined"}, {"item", "Quit"}, {"text", "Quitter"}}})}}});
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->direction, MenuDirection::rtl);
  const MenuNode& queue_item = parsed->items.at(0).items.at(0);
  // Underscore, ampersand and markup come through untouched; the parser does no mnemonic or markup
  // handling, so code that shows the text has to deal with them.
  EXPECT_EQ(queue_item.text, "_Start & <b>go</b>");
  EXPECT_FALSE(queue_item.enabled);
  EXPECT_EQ(queue_item.accelerator, "CmdOrCtrl+E");
  const MenuNode& quit = parsed->items.at(0).items.at(1);
  EXPECT_EQ(quit.predefined, PredefinedMenuItem::quit);
  // A predefined item may carry its own text, which is kept beside the predefined kind.
  EXPECT_EQ(quit.text, "Quitter");
}

// The items Linux has no counterpart for are dropped, and the separators
// they leave repeated, leading or trailing collapse, in every submenu.
TEST(MenuTree, DropsTheItemsLinuxLacksAndCollapsesSeparators) {
  // Flattens one level of nodes into a line that is easy to compare: "|" for a separator, "P" for
  // any other predefined item, the id for the rest. An item, a separator and Quit give "about |
  // P".
  const auto shape = [](const std::vector<MenuNode>& nodes) {
    std::string out;
    for (const auto& node : nodes) {
      if (!out.empty()) out += ' ';
      if (node.kind == MenuNodeKind::predefined) {
        out += node.predefined == PredefinedMenuItem::separator ? "|" : "P";
      } else {
        out += node.id;
      }
    }
    return out;
  };
  struct Case {
    json items;
    const char* kept;
  };
  // In the first row Services, Hide, HideOthers and ShowAll go, which leaves three separators in a
  // row between "settings" and Quit; they collapse into one. In the last row nothing remains, yet
  // the submenu itself stays in the tree with an empty list.
  const Case cases[] = {
      // The first submenu of the app menu.
      {{item("about"), predefined("Separator"), item("settings"), predefined("Separator"),
        predefined("Services"), predefined("Separator"), predefined("Hide"),
        predefined("HideOthers"), predefined("ShowAll"), predefined("Separator"),
        predefined("Quit")},
       "about | settings | P"},
      {{predefined("Separator"), predefined("Separator"), item("a")}, "a"},
      {{item("a"), predefined("Separator"), predefined("Services")}, "a"},
      {{predefined("Hide"), predefined("Separator"), item("a"), predefined("Separator"),
        predefined("Separator"), item("b")},
       "a | b"},
      {{predefined("Services"), predefined("Separator")}, ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_menu_tree(tree({submenu("s", c.items)}));
    ASSERT_TRUE(parsed.ok());
    const auto linux_tree = linux_menu_tree(std::move(parsed).value());
    EXPECT_EQ(shape(linux_tree.items.at(0).items), c.kept) << c.items.dump();
  }
}

TEST(MenuAccelerator, ConvertsThePageNotationToGtkNames) {
  struct Case {
    const char* notation;
    std::optional<std::string> gtk;
  };
  // Modifiers come out in a fixed order whatever order they were written in, and letters become
  // lower case while F5 keeps its capital. A plus sign after the joining plus is the key itself,
  // so "CmdOrCtrl++" gives "plus", but "CmdOrCtrl+" has no key and gives nothing. A chord of
  // modifiers alone or with an unknown modifier gives nothing too.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+N", "<Primary><Shift>n"},
      {"Shift+CmdOrCtrl+N", "<Primary><Shift>n"},
      {"CmdOrCtrl+,", "<Primary>comma"},
      {"CmdOrCtrl+Q", "<Primary>q"},
      {"CmdOrCtrl+B", "<Primary>b"},
      {"CommandOrControl+Alt+F5", "<Primary><Alt>F5"},
      {"Ctrl+Plus", "<Control>plus"},
      {"CmdOrCtrl++", "<Primary>plus"},
      {"Alt+.", "<Alt>period"},
      {"Q", "q"},
      {"CmdOrCtrl+", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"CmdOrCtrl+Shift", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gtk_accelerator(c.notation), c.gtk) << c.notation;
  }
}

// A live accelerator fires before the web view: only the keys the page
// leaves alone are bound; the others would take Ctrl+N, Ctrl+A, Ctrl+V.
TEST(MenuAccelerator, BindsOnlyTheKeysThePageLeavesAlone) {
  for (const char* bound :
       {"CmdOrCtrl+B", "CmdOrCtrl+E", "CmdOrCtrl+I", "CmdOrCtrl+Q", "CmdOrCtrl+Shift+N"}) {
    EXPECT_TRUE(menu_binds_accelerator(bound)) << bound;
  }
  // The whole chord decides: CmdOrCtrl+B is bound above, CmdOrCtrl+Shift+B is not. Text that is no
  // accelerator is answered with false.
  for (const char* shown : {"CmdOrCtrl+N", "CmdOrCtrl+,", "CmdOrCtrl+A", "CmdOrCtrl+V",
                            "CmdOrCtrl+Shift+B", "Alt+Q", "nonsense"}) {
    EXPECT_FALSE(menu_binds_accelerator(shown)) << shown;
  }
}

}  // namespace
}  // namespace velmora
