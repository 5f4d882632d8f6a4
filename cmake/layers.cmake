# The layers of the program: one static library each, linking only the layers below it. Each
# folder adds its sources to its layer (ARCHITECTURE.md draws them); the test `layers` fails on
# an include that goes up, which the linker alone would let through for a header. The programs
# built on the layers are held to the layers they link the same way.

function(gravenholt_layer name)
  add_library(${name} STATIC)
  target_compile_options(${name} PRIVATE ${warnings})
  target_link_libraries(${name} PUBLIC ${ARGN})
  set_property(GLOBAL APPEND PROPERTY gravenholt_layers ${name})
endfunction()

# A program made of layers: the folder of its own sources is held to the layers it links, like
# a layer's.
function(gravenholt_layered_program name)
  set_property(GLOBAL APPEND PROPERTY gravenholt_layered_programs ${name})
endfunction()

# Writes, for each layer and layered program, the source folders its files lie in and the layers
# it links.
function(gravenholt_write_layer_map output)
  get_property(layers GLOBAL PROPERTY gravenholt_layers)
  get_property(programs GLOBAL PROPERTY gravenholt_layered_programs)
  set(entries "")
  foreach(layer IN LISTS layers programs)
    get_target_property(sources ${layer} SOURCES)
    get_target_property(source_folder ${layer} SOURCE_DIR)
    set(folders "")
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_folder}")
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${source}" NORMALIZE in_sources)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" NORMALIZE generated)
      if(NOT in_sources OR generated)
        continue()
      endif()
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE relative)
      cmake_path(GET relative PARENT_PATH folder)
      list(APPEND folders "\"${folder}\"")
    endforeach()
    list(REMOVE_DUPLICATES folders)
    get_target_property(linked ${layer} LINK_LIBRARIES)
    set(links "")
    foreach(library IN LISTS linked)
      if(library IN_LIST layers)
        list(APPEND links "\"${library}\"")
      endif()
    endforeach()
    list(JOIN folders ", " folders)
    list(JOIN links ", " links)
    list(APPEND entries "  \"${layer}\": {\"folders\": [${folders}], \"links\": [${links}]}")
  endforeach()
  list(JOIN entries ",\n" entries)
  file(WRITE ${output} "{\n${entries}\n}\n")
endfunction()
