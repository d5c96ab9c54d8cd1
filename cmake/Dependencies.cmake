# Every third-party library comes from Debian 12 packages (scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(box2d 2.4 REQUIRED CONFIG)
find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_image REQUIRED CONFIG)
find_package(SDL2_ttf REQUIRED CONFIG)
find_package(SDL2_mixer REQUIRED CONFIG)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
# Xlib (libx11-dev, which libsdl2-dev brings): the window's real size and a window destroyed from outside.
find_package(X11)
find_package(jsoncpp REQUIRED CONFIG)
find_package(EXPAT REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
# cpp-httplib: the tests' and benchmarks' scripted HTTP peers only.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The game server's HTTP transport: Boost.Beast and Boost.Asio (header-only, libboost-dev).
find_package(Boost 1.74 REQUIRED CONFIG)
# The game server's shared store (libpq-dev).
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
find_package(OpenSSL 3 REQUIRED)
find_package(Freetype REQUIRED)
# Fallback fonts for the scripts and emoji the bundled fonts lack (libfontconfig-dev).
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# Player names: NFKC, case folding and character properties (libutf8proc-dev).
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
if(KESTRUN_TESTS)
  find_package(GTest REQUIRED CONFIG)
endif()
if(KESTRUN_BENCH)
  find_package(benchmark REQUIRED CONFIG)
endif()
