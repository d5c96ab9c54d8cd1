# World pictures and layouts. Each theme folder assets/art/themes/<theme>/*.svg becomes
# Resources/scene/<theme>/<name>.png at its drawn size (48 pixels per metre); the shared obstacle
# pictures assets/art/obstacles/*.svg go into every theme folder that has no picture of that name of its
# own; the pickups assets/art/pickups/*.svg become Resources/ui/<name>.png. The coin and fuel-can
# layouts and each theme's background layout (ccb/scene/<theme>.ccbi) are copied.
find_program(KESTRUN_RSVG rsvg-convert)

function(_kestrun_world_picture svg png comment)
  get_filename_component(png_dir ${png} DIRECTORY)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${png_dir}
    COMMAND ${KESTRUN_RSVG} -o ${png} ${svg}
    DEPENDS ${svg}
    COMMENT "${comment}" VERBATIM)
  kestrun_add_resources(${png})
endfunction()

if(NOT KESTRUN_RSVG)
  message(WARNING "rsvg-convert not found: the world pictures are not built (the ground and pickups show no art)")
else()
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
      _kestrun_world_picture(${svg} ${KESTRUN_RESOURCES_DIR}/scene/${theme}/${name}.png "World picture ${theme}/${name}")
    endforeach()
    foreach(svg ${_obstacles})
      get_filename_component(name ${svg} NAME_WE)
      if(NOT EXISTS ${dir}/${name}.svg)
        _kestrun_world_picture(${svg} ${KESTRUN_RESOURCES_DIR}/scene/${theme}/${name}.png "Obstacle picture ${theme}/${name}")
      endif()
    endforeach()
  endforeach()

  file(GLOB _pickups CONFIGURE_DEPENDS ${_art}/pickups/*.svg)
  foreach(svg ${_pickups})
    get_filename_component(name ${svg} NAME_WE)
    _kestrun_world_picture(${svg} ${KESTRUN_RESOURCES_DIR}/ui/${name}.png "Pickup picture ${name}")
  endforeach()
endif()

file(GLOB _world_layouts RELATIVE ${CMAKE_SOURCE_DIR}/assets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/ccb/scene/*.ccbi)
kestrun_copy_resources(ccb/coin.ccbi ccb/gas.ccbi ${_world_layouts})
