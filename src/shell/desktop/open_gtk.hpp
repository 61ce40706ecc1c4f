#pragma once

// Handing things to the desktop: an email or phone address to the user's
// program for it, a saved file to its default program, a file to the file
// manager. Through the desktop's portal or file manager on the session bus
// where one runs, otherwise through GIO's default handlers. Never a command
// line: addresses and paths travel as D-Bus or GIO arguments only. Glue;
// main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace orvanel::shell::desktop {

enum class Handed {
  Yes,        // a program (or the desktop's own chooser) took it
  NoHandler,  // nothing is installed to take it
  Failed,     // a program was found but could not be started or refused it
};

// What each call reports, once, from the main loop. May be empty.
using HandedCallback = std::function<void(Handed)>;

// Hands `uri` (a mailto: or tel: address) to the user's program for its
// scheme: the OpenURI portal's OpenURI when the portal runs (or can be
// started) on the session bus, otherwise the GIO default handler for the
// scheme. `parent` is the window it comes from, for the portal's own dialogs
// (may be null).
void open_address(GtkWindow* parent, const std::string& uri, HandedCallback done);

// Opens the file at `path` with the user's default program for it: the
// portal's OpenFile, otherwise GIO's default handler for its type.
void open_file(GtkWindow* parent, const std::string& path, HandedCallback done);

// Whether opening the file at `path` would run code (file_types.hpp), by
// the type Open goes by: GIO's, from the file's name and content. Reported
// once, from the main loop; a file that cannot be read counts as one that
// would.
void file_runs_code(const std::string& path, std::function<void(bool)> done);

// Shows the file at `path` in the file manager, selected:
// org.freedesktop.FileManager1.ShowItems when a file manager offers it on the
// session bus, otherwise the portal's OpenDirectory, otherwise the folder
// opened with GIO's default handler for folders.
void show_in_folder(GtkWindow* parent, const std::string& path, HandedCallback done);

}  // namespace orvanel::shell::desktop
