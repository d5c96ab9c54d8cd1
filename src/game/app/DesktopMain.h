// The desktop program: parses the command line, prepares the directories and the settings, opens the
// window (or runs headless), launches the game through the native entry points and runs the frame loop.
#pragma once

// Exit codes: 0 normal end, 1 the display could not be opened or the --level file cannot be raced, 2 bad
// command line, data directory or --level file.
int runDesktop(int argc, char** argv);

// Where the resource tree is: next to the executable ("Resources"), one level up, then the install prefix.
#include <string>
std::string findResourcesDir(const std::string& executablePath);
