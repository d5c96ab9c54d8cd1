# World pictures and layouts. Each theme folder assets/art/themes/<theme>/*.svg becomes
# Resources/scene/<theme>/<name>.png at its drawn size (48 pixels per metre); the shared obstacle
# pictures assets/art/obstacles/*.svg go into every theme folder that has no picture of that name of its
# own; the pickups assets/art/pickups/*.svg become Resources/ui/<name>.png. The coin and fuel-can
# layouts and each theme's background layout (ccb/scene/<theme>.ccbi) are copied.
set(_art ${CMAKE_SOURCE_DIR}/assets/art)
file(GLOB _themes LIST_DIRECTORIES true CONFIGURE_DEPENDS ${_art}/themes/*)
file(GLOB _obstacles CONFIGURE_DEPENDS ${_art}/obstacles/*.svg)
foreach(dir ${_themes})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(theme ${dir} NAME)
  file(GLOB _pictures CONFIGURE_DEPENDS ${dir}/*.svg)
  foreach(svg ${_pictures})
    get_filename_component(name ${svg} NAME_WE)
    kestrun_rasterise_svg(${svg} ${KESTRUN_RESOURCES_DIR}/scene/${theme}/${name}.png "World picture ${theme}/${name}")
  endforeach()
  foreach(svg ${_obstacles})
    get_filename_component(name ${svg} NAME_WE)
    if(NOT EXISTS ${dir}/${name}.svg)
      kestrun_rasterise_svg(${svg} ${KESTRUN_RESOURCES_DIR}/scene/${theme}/${name}.png "Obstacle picture ${theme}/${name}")
    endif()
  endforeach()
endforeach()

file(GLOB _pickups CONFIGURE_DEPENDS ${_art}/pickups/*.svg)
foreach(svg ${_pickups})
  get_filename_component(name ${svg} NAME_WE)
  kestrun_rasterise_svg(${svg} ${KESTRUN_RESOURCES_DIR}/ui/${name}.png "Pickup picture ${name}")
endforeach()

file(GLOB _world_layouts RELATIVE ${CMAKE_SOURCE_DIR}/assets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/ccb/scene/*.ccbi)
kestrun_copy_resources(ccb/coin.ccbi ccb/gas.ccbi ${_world_layouts})
