# Helpers every folder's CMakeLists uses.

# tarnwick_warnings(<target>): our warning set on a target's own sources. Warnings become errors
# only with -DTARNWICK_WERROR=ON (scripts/test turns it on): a packager on another compiler
# version gets warnings, not a failed build.
function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TARNWICK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tarnwick_headers(<target> <prefix>): makes this folder's headers reachable as
# "<prefix>/name.h" for <target> and whatever links it, and nothing else through that path.
# Each library gets an include root of its own in the build tree holding one link,
# <prefix> -> this folder, so a library sees only its own headers and those of the libraries
# it links: a lower layer cannot include a higher one.
function(tarnwick_headers target prefix)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${prefix} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
