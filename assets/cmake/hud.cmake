# Race HUD and race pop-ups: the pictures in assets/art/hud/*.svg become Resources/ui/<name>.png at their
# drawn size, and the three race layouts are copied to ccb/.
find_program(KESTRUN_RSVG rsvg-convert)
if(NOT KESTRUN_RSVG)
  message(WARNING "rsvg-convert not found: the HUD pictures are not built (the race shows without them)")
else()
  file(GLOB _hud_art CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/art/hud/*.svg)
  foreach(svg ${_hud_art})
    get_filename_component(name ${svg} NAME_WE)
    set(png ${KESTRUN_RESOURCES_DIR}/ui/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUN_RESOURCES_DIR}/ui
      COMMAND ${KESTRUN_RSVG} -o ${png} ${svg}
      DEPENDS ${svg}
      COMMENT "HUD picture ${name}" VERBATIM)
    kestrun_add_resources(${png})
  endforeach()
endif()

kestrun_copy_resources(ccb/PlayUILayer.ccbi ccb/PausePopWindow.ccbi ccb/GameOverPopWindow.ccbi)
