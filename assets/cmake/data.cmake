# Data files: every plain CSV table, SVG level and car model is enciphered by kestrun-pack into
# Resources/decode/<base name>.ab; the plain files never enter the resource tree. The key comes from the
# build setting KESTRUN_CONFIG_FILE_KEY through a file in the build tree, never on a command line.
file(GLOB _kestrun_data_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/assets/config/*.csv
  ${CMAKE_SOURCE_DIR}/assets/car_json/*.json)
file(GLOB_RECURSE _kestrun_level_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/maps/*.svg)
list(APPEND _kestrun_data_sources ${_kestrun_level_sources})
list(SORT _kestrun_data_sources)

set(_kestrun_key_file ${CMAKE_BINARY_DIR}/kestrun-pack.key)
# Rewritten only when the key changes, so a re-configure does not re-encipher everything.
file(CONFIGURE OUTPUT ${_kestrun_key_file} CONTENT "@KESTRUN_CONFIG_FILE_KEY@" @ONLY)
file(CHMOD ${_kestrun_key_file} PERMISSIONS OWNER_READ OWNER_WRITE)

set(_kestrun_data_outputs)
foreach(src ${_kestrun_data_sources})
  get_filename_component(base ${src} NAME_WLE)
  list(APPEND _kestrun_data_outputs ${KESTRUN_RESOURCES_DIR}/decode/${base}.ab)
endforeach()
# Two sources with one base name give one output here; kestrun-pack then fails the build naming both.
list(REMOVE_DUPLICATES _kestrun_data_outputs)

if(_kestrun_data_sources)
  add_custom_command(OUTPUT ${_kestrun_data_outputs}
    COMMAND kestrun-pack --key-file ${_kestrun_key_file} --out-dir ${KESTRUN_RESOURCES_DIR}/decode
            ${_kestrun_data_sources}
    DEPENDS kestrun-pack ${_kestrun_data_sources} ${_kestrun_key_file}
    COMMENT "Enciphering data files"
    VERBATIM)
  kestrun_add_resources(${_kestrun_data_outputs})
endif()

kestrun_copy_resources(stoneShapeDefs.plist)
