// File dialogs and message dialogs. A path the user picks here is the only
// kind the file facility will read or write.

#include "apps/desktop/shell/facilities.hpp"

#include <filesystem>
#include <memory>

namespace velmora {
namespace {

using nlohmann::json;

// Turns page requests into modal GTK dialogs and answers them later, from the dialog's response
// signal. The request functions build and show a dialog, then return without waiting. A
// heap-allocated call record carries the reply to the response handler, which takes ownership of
// it, destroys the dialog and replies. Picked paths also pass through the shell's allow_path,
// which is what lets the file operations accept them afterwards. The three message kinds share one
// builder and differ in their buttons and in the form of their answer.
struct DialogCall {
  GtkShell* shell;
  PageReply reply;
  bool multiple = false;
};

// Without a filters array nothing is added and the chooser shows all files. Entries of the wrong
// type are skipped one by one, so a malformed filter does not fail the request.
void add_filters(GtkFileChooser* chooser, const json& args) {
  if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& filter : args["filters"]) {
    if (!filter.is_object()) continue;
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, string_arg(filter, "name").c_str());
    if (filter.contains("extensions") && filter["extensions"].is_array()) {
      for (const auto& extension : filter["extensions"]) {
        if (!extension.is_string()) continue;
        // Extensions are expected without their dot: "png" becomes the pattern "*.png".
        const std::string pattern = "*." + extension.get<std::string>();
        gtk_file_filter_add_pattern(file_filter, pattern.c_str());
      }
    }
    // The chooser takes over the new filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, file_filter);
  }
}

// A cancelled or closed dialog answers null. Otherwise the form follows the request, not the
// number of files: picking only /a/x answers the string "/a/x", but the array ["/a/x"] when
// multiple was set.
void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
  // Takes back the record that file_dialog released into the signal, so it is freed when this
  // function returns.
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json paths = json::array();
    for (GSList* item = files; item != nullptr; item = item->next) {
      const std::string path = static_cast<char*>(item->data);
      // Allowed before the reply goes out, so the page can use the path as soon as it has it. The
      // shell compares whole strings: a picked folder allows that one string, not the files inside
      // it.
      call->shell->allow_path(path);
      paths.push_back(path);
    }
    // The caller owns both the list and its strings; the paths were copied out above.
    g_slist_free_full(files, g_free);
    if (call->multiple) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  call->reply(answer);
}

void file_dialog(GtkShell& shell, const json& args, PageReply reply, GtkFileChooserAction action) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const std::string title = string_arg(args, "title", save ? "Save File" : "Open File");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), shell.window(), action, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // A save yields one path, so a multiple flag sent with it is ignored.
  const bool multiple = !save && bool_arg(args, "multiple");
  gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // defaultPath may name a folder or a file. An existing folder /home/u/docs is opened as it is.
  // For a file /home/u/docs/a.txt the chooser opens /home/u/docs and, when saving, proposes a.txt.
  // A bare a.txt has no parent path, so the starting folder is left to GTK.
  const std::filesystem::path start = string_arg(args, "defaultPath");
  // With an error_code, is_directory returns false instead of throwing when the path cannot be
  // examined; the path is then handled as a file name.
  std::error_code error;
  if (!start.empty() && std::filesystem::is_directory(start, error)) {
    gtk_file_chooser_set_current_folder(chooser, start.c_str());
  } else if (!start.empty()) {
    if (start.has_parent_path()) {
      gtk_file_chooser_set_current_folder(chooser, start.parent_path().c_str());
    }
    if (save) gtk_file_chooser_set_current_name(chooser, start.filename().c_str());
  }
  add_filters(chooser, args);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // From the connect below on, the response handler owns this record. It must be on the heap
  // because this function returns while the dialog is still open.
  auto* call = new DialogCall{&shell, std::move(reply), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), call);
  gtk_widget_show(dialog);
}

// Folder mode keeps the multiple flag, since file_dialog drops it only for saving.
void open_dialog(GtkShell& shell, const json& args, PageReply reply) {
  file_dialog(shell, args, std::move(reply),
              bool_arg(args, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN);
}

void save_dialog(GtkShell& shell, const json& args, PageReply reply) {
  file_dialog(shell, args, std::move(reply), GTK_FILE_CHOOSER_ACTION_SAVE);
}

enum class Buttons { ok_cancel, yes_no, ok };

struct MessageCall {
  PageReply reply;
  Buttons buttons;
};

// The one-button kind answers null however it was closed. The others answer true only for OK or
// Yes; closing the window sends GTK_RESPONSE_DELETE_EVENT, which therefore counts as false.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageCall> call(static_cast<MessageCall*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (call->buttons == Buttons::ok) return call->reply(json(nullptr));
  call->reply(json(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
}

void message_dialog(GtkShell& shell, const json& args, PageReply reply, Buttons buttons) {
  // "%s": the page's texts are shown as they are, never as markup.
  const std::string message = string_arg(args, "message");
  // Created without stock buttons, because the switch below adds them with labels the page may
  // replace.
  GtkWidget* dialog = gtk_message_dialog_new(shell.window(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  const std::string title = string_arg(args, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* box = GTK_DIALOG(dialog);
  switch (buttons) {
    case Buttons::ok_cancel:
      gtk_dialog_add_button(box, string_arg(args, "cancelLabel", "Cancel").c_str(),
                            GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(box, string_arg(args, "okLabel", "OK").c_str(), GTK_RESPONSE_OK);
      break;
    case Buttons::yes_no:
      gtk_dialog_add_button(box, string_arg(args, "noLabel", "No").c_str(), GTK_RESPONSE_NO);
      gtk_dialog_add_button(box, string_arg(args, "yesLabel", "Yes").c_str(), GTK_RESPONSE_YES);
      break;
    case Buttons::ok:
      gtk_dialog_add_button(box, string_arg(args, "okLabel", "OK").c_str(), GTK_RESPONSE_OK);
      break;
  }
  auto* call = new MessageCall{std::move(reply), buttons};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), call);
  gtk_widget_show(dialog);
}

}  // namespace

void add_dialog_facilities(FacilityTable& table) {
  table.emplace("dialog:open", open_dialog);
  table.emplace("dialog:save", save_dialog);
  table.emplace("dialog:confirm", [](GtkShell& shell, const json& args, PageReply reply) {
    message_dialog(shell, args, std::move(reply), Buttons::ok_cancel);
  });
  table.emplace("dialog:ask", [](GtkShell& shell, const json& args, PageReply reply) {
    message_dialog(shell, args, std::move(reply), Buttons::yes_no);
  });
  table.emplace("dialog:message", [](GtkShell& shell, const json& args, PageReply reply) {
    message_dialog(shell, args, std::move(reply), Buttons::ok);
  });
}

}  // namespace velmora
