// The user's own settings of the editor, kept in a small text file per user
// (never in the program chunk): the editor's size. Linux reads
// $XDG_CONFIG_HOME/korvelin/settings, or ~/.config/korvelin/settings without it;
// Windows %APPDATA%\Korvelin\settings. User-interface thread, never the audio thread.
#pragma once

#include <string>

namespace korvelin {

enum class EditorSize { kAutomatic, kNormal, kDouble };  // from the display, 100 %, 200 %

// Where the settings file is; empty when the environment names no folder for it.
std::string editorSettingsPath();

// The size the file asks for; a file that is missing, unreadable or holds
// anything but a size means automatic.
EditorSize readEditorSize(const std::string& path);
// Writes the file anew with this size, making its folder; false when it cannot.
bool writeEditorSize(const std::string& path, EditorSize size);

// The pixels per unit the editor draws with: 1 or 2. Automatic follows the
// display's dots per inch (2 from 144 on; 0 when unknown means 1).
int editorScale(EditorSize size, double displayDpi);

}  // namespace korvelin
