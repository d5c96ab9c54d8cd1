# Race HUD and race pop-ups: the pictures in assets/art/hud/*.svg become Resources/ui/<name>.png at their
# drawn size, and the three race layouts are copied to ccb/.
file(GLOB _hud_art CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/art/hud/*.svg)
foreach(svg ${_hud_art})
  get_filename_component(name ${svg} NAME_WE)
  set(png ${KESTRUN_RESOURCES_DIR}/ui/${name}.png)
  kestrun_rasterise_svg(${svg} ${png} "HUD picture ${name}")
endforeach()

kestrun_copy_resources(ccb/PlayUILayer.ccbi ccb/PausePopWindow.ccbi ccb/GameOverPopWindow.ccbi ccb/PvpResultPopWindow.ccbi)
