# Head-to-head screens (lobby, rows, name, invitation and new-version pop-ups): the pictures
# assets/art/multi/*.svg become Resources/multi/<name>.png at their drawn size, and the layouts are copied.
file(GLOB _multi_art CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/art/multi/*.svg)
foreach(svg ${_multi_art})
  get_filename_component(name ${svg} NAME_WE)
  kestrun_rasterise_svg(${svg} ${KESTRUN_RESOURCES_DIR}/multi/${name}.png "Head-to-head picture ${name}")
endforeach()

kestrun_copy_resources(
  ccb/MultiLayer.ccbi
  ccb/PvpItemNode.ccbi
  ccb/UpgradeWindow.ccbi
  ccb/InputNamePopWindow.ccbi
  ccb/InvitePopWindow.ccbi
  ccb/FriendNode.ccbi)
