// InkscapeInstall: copies the level template and the level extension into the user's Inkscape folders
// ($XDG_CONFIG_HOME/inkscape, by default ~/.config/inkscape), for kestrun-levelcheck --install-inkscape.
// The files come from the installed share folder next to the program (PREFIX/share/inkscape) or, in a
// build tree, from the source tree's inkscape/ folder. The extension is told where this checker is.
#pragma once

#include <cstdio>
#include <string>

class InkscapeInstall {
public:
    // The user's Inkscape configuration folder ("" when neither XDG_CONFIG_HOME nor HOME is set).
    static std::string userFolder();
    // Where the shipped files are: a folder with templates/ and extensions/ ("" when none is found).
    static std::string sourceFolder(const std::string& executable);
    // Copies every file and says what it copied on out; false (with the reason on err) on any failure.
    static bool run(const std::string& executable, FILE* out, FILE* err);
};
