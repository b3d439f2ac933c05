// The user's own settings of the editor, kept in a small text file per user
// (never in the program chunk): the editor's size. Linux reads
// $XDG_CONFIG_HOME/korvelin/settings, or ~/.config/korvelin/settings without it;
// Windows %APPDATA%\Korvelin\settings. User-interface thread, never the audio thread.
#pragma once

#include <string>

namespace korvelin {

// From the display, 100 %, 150 %, 200 %.
enum class EditorSize { kAutomatic, kNormal, kOneAndAHalf, kDouble };

// Where the settings file is; empty when the environment names no folder for it.
std::string editorSettingsPath();

// The size the file asks for; a file that is missing, unreadable or holds
// anything but a size means automatic.
EditorSize readEditorSize(const std::string& path);
// Writes the file anew with this size, making its folder; false when it cannot.
bool writeEditorSize(const std::string& path, EditorSize size);

// The scale the editor draws with, in percent: 100, 150 or 200. Automatic
// follows the display's dots per inch (150 from 144 on, 200 from 192 on; 0
// when unknown means 100).
int editorScale(EditorSize size, double displayDpi);

}  // namespace korvelin
