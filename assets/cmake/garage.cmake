# Garage screens (car selection and upgrades): the pictures assets/art/garage/*.svg become
# Resources/ui/garage/<name>.png, the six upgrade icons assets/art/garage/icons/*.svg become
# Resources/ui/<name>.png (the names the upgrade tiles ask for), and the four layouts are copied.
file(GLOB_RECURSE _garage_art CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/art/garage/*.svg)
foreach(svg ${_garage_art})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/assets/art/garage ${svg})
  get_filename_component(dir ${rel} DIRECTORY)
  get_filename_component(name ${rel} NAME_WE)
  if(dir STREQUAL "icons")
    set(png ${KESTRUN_RESOURCES_DIR}/ui/${name}.png)
  else()
    set(png ${KESTRUN_RESOURCES_DIR}/ui/garage/${name}.png)
  endif()
  kestrun_rasterise_svg(${svg} ${png} "Garage picture ${rel}")
endforeach()

kestrun_copy_resources(ccb/ChooseCarLayer.ccbi ccb/CarNode.ccbi ccb/UpgradeLayer.ccbi ccb/UpgradeNode.ccbi)
