# The host's floors: one static library per folder of src/, each linked only
# to the floors below it.
#
# Sources include headers by folder, "storage/host_log.h". A library's include
# root is a folder in the build tree that holds one link, <folder> ->
# src/<folder>, so the compiler sees the library's own headers and, through
# what it links, those of the floors below: nothing above and nothing beside.
# Every other header of src/ is found last as a stub that stops the build
# with the layering rule, at the line that includes it:
#
#   src/storage/host_log.cc:7:10: in file included from ...
#   .../out-of-reach/supervision/backend_launcher.h:1:2: error: #error
#     "supervision/backend_launcher.h is out of reach: ..."
#
# So an include that points up (or sideways) never compiles, and the only way
# to reach a header is to link its library, which tavrin_floor accepts only
# for libraries declared before it.

set(TAVRIN_LAYER_ROOTS "${CMAKE_BINARY_DIR}/layers")
set(TAVRIN_OUT_OF_REACH "${TAVRIN_LAYER_ROOTS}/out-of-reach")

# Options every host library and every test of it is built with. Builds
# with other options (sanitizers, coverage) add them here, e.g.
#   target_compile_options(tavrin_host_options INTERFACE -fsanitize=address)
#   target_link_options(tavrin_host_options INTERFACE -fsanitize=address)
add_library(tavrin_host_options INTERFACE)

# Makes the headers of src/<folder> visible, as "<folder>/...", to `target`
# and to whatever links it.
function(tavrin_expose_folder target folder)
  set(root "${TAVRIN_LAYER_ROOTS}/${folder}")
  if(NOT EXISTS "${root}/${folder}")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${folder}" "${root}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

# tavrin_floor(<folder> LINKS <libraries>)
#
# Declares the library tavrin_<folder> over src/<folder>, linked (publicly) to
# LINKS, then reads src/<folder>/CMakeLists.txt, which adds the sources and
# the folder's tests. LINKS may name only libraries declared before: the
# floors below, the framework and the embedded assets.
function(tavrin_floor folder)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LINKS")
  foreach(library IN LISTS ARG_LINKS)
    if(NOT TARGET ${library})
      message(FATAL_ERROR "tavrin_${folder} links ${library}, which is not declared before it: "
                          "a host library links only the floors below it")
    endif()
  endforeach()
  add_library(tavrin_${folder} STATIC)
  tavrin_expose_folder(tavrin_${folder} ${folder})
  target_link_libraries(tavrin_${folder} PUBLIC ${ARG_LINKS} tavrin_host_options)
  add_subdirectory(${folder})
endfunction()

# The stubs behind every header of src/, searched after every include root.
function(tavrin_out_of_reach_stubs)
  file(GLOB_RECURSE headers RELATIVE "${CMAKE_SOURCE_DIR}/src" CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/*.h")
  file(REMOVE_RECURSE "${TAVRIN_OUT_OF_REACH}")
  foreach(header IN LISTS headers)
    string(REGEX MATCH "^[^/]+" folder "${header}")
    file(WRITE "${TAVRIN_OUT_OF_REACH}/${header}"
         "#error \"${header} is out of reach: this code does not link tavrin_${folder}. A host library includes "
         "only its own headers and those of the libraries it links, which lie on the floors below it "
         "(src/CMakeLists.txt).\"\n")
  endforeach()
endfunction()

