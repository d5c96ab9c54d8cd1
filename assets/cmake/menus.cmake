# Menus: the pictures in assets/art/ui/*.svg become Resources/ui/<name>.png at their drawn size (the
# spinner, loading.svg, becomes Resources/common/loading.png), each theme's card icon
# assets/art/ui/mapicons/<theme>.svg becomes Resources/scene/<theme>/<theme>.png unless the theme's own
# art (assets/art/themes/<theme>/<theme>.svg) provides it, and the menu layouts are copied to ccb/.
file(GLOB _menu_art CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/art/ui/*.svg)
foreach(svg ${_menu_art})
  get_filename_component(name ${svg} NAME_WE)
  if(name STREQUAL "loading")
    set(png ${KESTRUN_RESOURCES_DIR}/common/loading.png)
  else()
    set(png ${KESTRUN_RESOURCES_DIR}/ui/${name}.png)
  endif()
  kestrun_rasterise_svg(${svg} ${png} "Menu picture ${name}")
endforeach()

file(GLOB _menu_icons CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/art/ui/mapicons/*.svg)
foreach(svg ${_menu_icons})
  get_filename_component(theme ${svg} NAME_WE)
  if(EXISTS ${CMAKE_SOURCE_DIR}/assets/art/themes/${theme}/${theme}.svg)
    continue()
  endif()
  set(png ${KESTRUN_RESOURCES_DIR}/scene/${theme}/${theme}.png)
  kestrun_rasterise_svg(${svg} ${png} "Map card icon ${theme}")
endforeach()

kestrun_copy_resources(
  ccb/ChooseMapLayer.ccbi
  ccb/MapNode.ccbi
  ccb/UIBackGroundLayer.ccbi
  ccb/SettingPopWindow.ccbi
  ccb/ExitPopWindow.ccbi
  ccb/ConfirmBuyPopWindow.ccbi
  ccb/NoEnoughCoinPopWindow.ccbi)
