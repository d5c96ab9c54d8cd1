#include "game/app/DesktopMain.h"

int main(int argc, char** argv) { return runDesktop(argc, argv); }
