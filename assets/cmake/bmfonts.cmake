# Bitmap fonts: each assets/fonts/<name>.fontgen recipe (kestrun-fontgen options) becomes
# Resources/fonts/<name>.fnt and <name>.png.
file(GLOB _bmfont_recipes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/fonts/*.fontgen)
foreach(recipe ${_bmfont_recipes})
  get_filename_component(name ${recipe} NAME_WE)
  set(fnt ${KESTRUN_RESOURCES_DIR}/fonts/${name}.fnt)
  set(png ${KESTRUN_RESOURCES_DIR}/fonts/${name}.png)
  # The TrueType file the recipe names, so that an updated font package rebuilds the bitmap font; the
  # recipe is re-read when it changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${recipe})
  file(STRINGS ${recipe} _font_line REGEX "^--font ")
  string(REGEX REPLACE "^--font +" "" _ttf "${_font_line}")
  add_custom_command(OUTPUT ${fnt} ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUN_RESOURCES_DIR}/fonts
    COMMAND kestrun-fontgen --options ${recipe} --out ${fnt}
    DEPENDS kestrun-fontgen ${recipe} ${_ttf}
    COMMENT "Bitmap font fonts/${name}.fnt" VERBATIM)
  kestrun_add_resources(${fnt} ${png})
endforeach()
