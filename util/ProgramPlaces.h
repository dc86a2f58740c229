#pragma once
// Where the player's own files are, for a program in a build tree or a
// folder of its own (everything beside it) and for one installed under a
// prefix (bin/ beside share/): its settings file and its README.

#include <QString>

namespace tvr {

// The settings file fileName (e.g. "Zizor.ini") for the program in
// programDir (ending with '/'). Beside the program when that folder takes
// new files and is not the bin/ of an installed tree (so a program carried
// about on a stick keeps its settings with it); otherwise in the program's
// folder of the user's configuration directory, $XDG_CONFIG_HOME (when set
// to an absolute path) or ~/.config, as tevrin-player/fileName. That folder
// need not exist yet: MakeSettingsFolder makes it before a write.
QString SettingsFilePath(const QString& programDir, const QString& fileName);

// Makes the folder the settings file lies in; false when it cannot be made.
bool MakeSettingsFolder(const QString& settingsFile);

// The README the toolbar's link opens: share/doc/tevrin-player/README.md of
// the installed tree the program is in, or else the one beside the program.
QString DocumentationPath(const QString& programDir);

// An installed tree: programDir is the bin/ of a prefix whose share/ holds
// our data folder, share/tevrin-player.
bool IsInstalledProgramDir(const QString& programDir);

}  // namespace tvr
