# Cars: the part pictures assets/art/cars/<car>/<part>.svg become Resources/car_ccb/<car>/<part>.png at
# their drawn size (48 pixels per metre), the icons become Resources/ui/car_icon_<car>.png, and each layout
# assets/car_ccb/car_<car>.ccbi is copied, once under its catalogue name and once as car_ccb/<car>.ccbi
# (the name the car list uses). The models in assets/car_json are packed by data.cmake; tools/cargen
# writes all of these from tools/cargen/cars.json.
file(GLOB_RECURSE _car_art CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/art/cars/*.svg)
foreach(svg ${_car_art})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/assets/art/cars ${svg})
  get_filename_component(dir ${rel} DIRECTORY)
  get_filename_component(name ${rel} NAME_WE)
  if(dir STREQUAL "icons")
    set(png ${KESTRUN_RESOURCES_DIR}/ui/${name}.png)
  else()
    set(png ${KESTRUN_RESOURCES_DIR}/car_ccb/${dir}/${name}.png)
  endif()
  kestrun_rasterise_svg(${svg} ${png} "Car picture ${rel}")
endforeach()

file(GLOB _car_layouts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/car_ccb/car_*.ccbi)
foreach(src ${_car_layouts})
  get_filename_component(file ${src} NAME)
  string(REGEX REPLACE "^car_" "" short ${file})
  foreach(dst ${KESTRUN_RESOURCES_DIR}/car_ccb/${file} ${KESTRUN_RESOURCES_DIR}/car_ccb/${short})
    add_custom_command(OUTPUT ${dst} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${dst}
                       DEPENDS ${src} COMMENT "Car layout car_ccb/${file}" VERBATIM)
    kestrun_add_resources(${dst})
  endforeach()
endforeach()

# The sprays behind skidding wheels.
kestrun_copy_resources(ccb/car_dirt.ccbi ccb/car_dirt_snow.ccbi)
