# Sounds: every assets/sound/<name>.sh recipe synthesises Resources/sound/<name>.mp3 with sox and lame.
find_program(KESTRUN_SOX sox)
find_program(KESTRUN_LAME lame)
find_program(KESTRUN_BASH bash)
if(NOT KESTRUN_SOX OR NOT KESTRUN_LAME OR NOT KESTRUN_BASH)
  message(WARNING "sox, lame or bash not found: the sound files are not built (the game runs silent)")
  return()
endif()

set(_sound_dir ${CMAKE_SOURCE_DIR}/assets/sound)
file(GLOB _sound_recipes CONFIGURE_DEPENDS ${_sound_dir}/*.sh)
list(REMOVE_ITEM _sound_recipes ${_sound_dir}/lib.sh)
foreach(recipe ${_sound_recipes})
  get_filename_component(name ${recipe} NAME_WE)
  set(out ${KESTRUN_RESOURCES_DIR}/sound/${name}.mp3)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUN_RESOURCES_DIR}/sound
    COMMAND ${KESTRUN_BASH} ${recipe} ${out}
    DEPENDS ${recipe} ${_sound_dir}/lib.sh
    COMMENT "Sound sound/${name}.mp3" VERBATIM)
  kestrun_add_resources(${out})
endforeach()
