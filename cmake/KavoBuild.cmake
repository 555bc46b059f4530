# Build helpers shared by every folder.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Numeric code is specified to the bit: no contraction into fused multiply-add, no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wno-unused-parameter)

# The sanitizers' reports need only function names and line tables (-g1), which compile in about
# three quarters of the time of full debug information (-g, the default, for debugging).
set(KAVO_DEBUG_INFO "-g" CACHE STRING "Debug information of the sanitizer builds: -g, or -g1 for line tables only")

if(KAVO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 ${KAVO_DEBUG_INFO})
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(KAVO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 ${KAVO_DEBUG_INFO})
  add_link_options(-fsanitize=thread)
elseif(NOT KAVO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KAVO_SANITIZE must be empty, 'address' or 'thread'")
endif()

# kavo_library(NAME DIR [RECURSIVE] [DEPS ...])
# One static library per folder; every .cpp/.c in the folder belongs to it, so new units need no
# edit here. A folder without sources yet becomes a header-only interface library.
function(kavo_library name dir)
  cmake_parse_arguments(ARG "RECURSIVE" "" "DEPS" ${ARGN})
  set(abs "${PROJECT_SOURCE_DIR}/${dir}")
  # Remembered so that tests/ can find the library of the folder a test mirrors.
  set_property(GLOBAL APPEND PROPERTY KAVO_LIBRARY_DIRS "${name}=${dir}")
  if(ARG_RECURSIVE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${abs}/*.cpp" "${abs}/*.c")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${abs}/*.cpp" "${abs}/*.c")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${abs}" "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${abs}" "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  endif()
  if(ARG_RECURSIVE)
    file(GLOB_RECURSE subdirs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${abs}/*")
    foreach(d ${subdirs})
      if(IS_DIRECTORY "${d}")
        if(srcs)
          target_include_directories(${name} PUBLIC "${d}")
        else()
          target_include_directories(${name} INTERFACE "${d}")
        endif()
      endif()
    endforeach()
  endif()
endfunction()

# Extra compile options a library and its users need.
function(kavo_options name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${name} INTERFACE ${ARGN})
  else()
    target_compile_options(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# Extra system libraries a library needs (kept in one place so every folder sees them).
function(kavo_link name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# A test, benchmark or tool that compares with a reference library names it in a line of its
# source: "// kavo-test-link: adplug libopenmpt" (pkg-config module names). Only that target links it.
function(kavo_reference_links target src)
  file(STRINGS "${src}" lines REGEX "^// kavo-test-link: ")
  foreach(line ${lines})
    string(REPLACE "// kavo-test-link: " "" mods "${line}")
    separate_arguments(mods)
    foreach(mod ${mods})
      string(MAKE_C_IDENTIFIER "KAVOREF_${mod}" var)
      if(NOT TARGET PkgConfig::${var})
        pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${mod})
      endif()
      target_link_libraries(${target} PRIVATE PkgConfig::${var})
    endforeach()
  endforeach()
endfunction()
