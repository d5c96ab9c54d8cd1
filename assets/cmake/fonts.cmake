# TrueType fonts from Debian's font packages. "Arial" maps to Liberation Sans (metric-compatible).
set(_ttf_fonts
  /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
  /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
foreach(src ${_ttf_fonts})
  get_filename_component(name ${src} NAME)
  set(dst ${KESTRUN_RESOURCES_DIR}/fonts/${name})
  add_custom_command(OUTPUT ${dst} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${dst}
                     DEPENDS ${src} VERBATIM)
  kestrun_add_resources(${dst})
endforeach()
