# Where `make install` puts things: the layout of Debian's games. The programs find their data relative
# to their own directory, so a DESTDIR-staged or relocated install runs as it is; the absolute paths
# below are only the last fallback.
include(GNUInstallDirs)
set(KESTRUN_INSTALL_GAMESDIR "games" CACHE STRING "Install folder of the game program, under the prefix")
set(KESTRUN_INSTALL_GAMEDATADIR "${CMAKE_INSTALL_DATADIR}/games/kestrun" CACHE STRING
    "Install folder of the game's resource tree, under the prefix")
set(KESTRUN_INSTALL_SERVERDATADIR "${CMAKE_INSTALL_DATADIR}/kestrun-server" CACHE STRING
    "Install folder of the server's own data (the house runs), under the prefix")
set(KESTRUN_INSTALL_SYSTEMDUNITDIR "lib/systemd/system" CACHE STRING
    "Install folder of the systemd unit, under the prefix (or absolute)")

# The resource tree and the house runs as seen from each installed program's folder.
function(_kestrun_relative out from to)
  cmake_path(RELATIVE_PATH to BASE_DIRECTORY "/p/${from}" OUTPUT_VARIABLE rel)
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()
cmake_path(APPEND CMAKE_INSTALL_PREFIX ${KESTRUN_INSTALL_GAMEDATADIR} OUTPUT_VARIABLE KESTRUN_INSTALL_FULL_GAMEDATADIR)
_kestrun_relative(KESTRUN_GAME_TO_RESOURCES ${KESTRUN_INSTALL_GAMESDIR} "/p/${KESTRUN_INSTALL_GAMEDATADIR}")
_kestrun_relative(KESTRUN_BIN_TO_RESOURCES ${CMAKE_INSTALL_BINDIR} "/p/${KESTRUN_INSTALL_GAMEDATADIR}")
_kestrun_relative(KESTRUN_BIN_TO_HOUSE ${CMAKE_INSTALL_BINDIR} "/p/${KESTRUN_INSTALL_SERVERDATADIR}/house")
