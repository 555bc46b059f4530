# Build helpers shared by every folder.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Numeric code is exact to the bit: no contraction into fused multiply-add, no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wno-unused-parameter)
# GCC 12's straight-line (SLP) vectoriser drops the rounding of a pair of doubles to Singles when
# the pair is widened again at once (a stereo frame's two values rounded, then amplified in
# double): the values come out of one pass a bit away from the same values stored and read back.
# Its loop vectoriser keeps the rounding.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-tree-slp-vectorize)
endif()
# GCC 12 warns of overlapping copies in libstdc++'s own string code wherever it inlines a string
# built from a literal and another string ("-" + digits, an insert), for sizes no string can have:
# a known false report of that release, which would fail the build of src/.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

# The sanitizers' reports need only function names and line tables (-g1), which compile in about
# three quarters of the time of full debug information (-g, the default, for debugging).
set(KAVO_DEBUG_INFO "-g" CACHE STRING "Debug information of the sanitizer builds: -g, or -g1 for line tables only")

# The linker (-fuse-ld=NAME), empty for the compiler's own. The sanitizer test executables are
# 100+ MB each; lld links them in about a third of the time of the default linker.
set(KAVO_LINKER "" CACHE STRING "Linker passed as -fuse-ld= (lld, mold, gold), or empty for the compiler's default")
if(KAVO_LINKER)
  add_link_options(-fuse-ld=${KAVO_LINKER})
endif()

# The code asks which sanitizer is in force by GCC's macros (__SANITIZE_ADDRESS__,
# __SANITIZE_THREAD__); clang 14 does not define them, so the build does.
macro(kavo_sanitizer_macro name)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_definitions(${name})
  endif()
endmacro()

if(KAVO_SANITIZE STREQUAL "address")
  # -O2: clang 14 at -O1 leaves small accessors (std::array's and std::vector's operator[]) as
  # instrumented calls; at -O2 they are inlined, so the instrumented code runs faster (the AdLib
  # corpus comparison, mostly the chip's rendering, takes 30 % less processor time) for a library
  # compile about 4 % longer. Every access the optimised code still makes stays checked.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer -O2 ${KAVO_DEBUG_INFO})
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  # No code for finding a stack frame used after its function returned: the runtime looks for that
  # only when ASAN_OPTIONS asks (detect_stack_use_after_return, off by default in the runtimes
  # Debian 12 ships, and scripts/test-common does not ask), so the code every function with a local
  # in memory gets for it, a check of that option and a second frame ready, did nothing but take
  # a few per cent of the build (most of it in the test files at -O0).
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize-address-use-after-return=never)
  else()
    add_compile_options(--param=asan-use-after-return=0)
  endif()
  kavo_sanitizer_macro(__SANITIZE_ADDRESS__)
elseif(KAVO_SANITIZE STREQUAL "thread")
  # Unoptimised: this build compiles every library file on its own for the few concurrency suites,
  # and -O0 takes an eighth less of its processor time than -O1, for a few seconds more of running
  # them; every memory access stays instrumented.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O0 ${KAVO_DEBUG_INFO})
  add_link_options(-fsanitize=thread)
  kavo_sanitizer_macro(__SANITIZE_THREAD__)
elseif(NOT KAVO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KAVO_SANITIZE must be empty, 'address' or 'thread'")
else()
  # Programs keep only the code and data they reach, and load only the shared libraries they call:
  # a batch of the unity build is linked whole when one of its functions is needed, and every
  # page of code a process maps counts towards its memory. (The sanitizer builds keep everything:
  # they are for finding faults, and their instrumentation has its own rules for dead globals.)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections -Wl,--as-needed)
endif()

# Unity build: the sources of a library or of a test executable compile in batches, each batch one
# translation unit that includes its files in turn, so the headers they share are parsed and
# instrumented once per batch instead of once per file. A clean sanitizer build (CI) spends most of
# its time on exactly that. The files of a batch share one scope: two files that define the same
# name in an anonymous namespace or as a static function clash at compile time; rename one, or set
# SKIP_UNITY_BUILD_INCLUSION on a file that must stay alone. OFF rebuilds one file per edit.
option(KAVO_UNITY_BUILD "Compile libraries and test executables in batches of sources (unity build)" ON)
set(KAVO_UNITY_BATCH 32 CACHE STRING "Source files per translation unit of the unity build")
# A test file is mostly GoogleTest's expanded checks over headers every test file shares, so a
# test executable compiles as one batch (up to 256 files): its shared headers are then parsed and
# their templates instantiated once. Against batches of 48, the engine's tests (about 150 files)
# compile in 61 s instead of 92 s with clang and the sanitizers and in 61 s instead of 111 s with
# GCC, at the price of one longer job near the end of a build.
set(KAVO_TEST_UNITY_BATCH 256 CACHE STRING "Source files per translation unit of a test executable's unity build")

# kavo_unity(target [batch size]): KAVO_UNITY_BATCH files a batch unless given.
function(kavo_unity target)
  set(batch ${KAVO_UNITY_BATCH})
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  if(KAVO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# Without unity batches every library file parses the standard headers it includes anew, a third
# of its compile time; each library then compiles them once, into a precompiled header its C++
# files include first. The project's own headers stay out of it, so that a file that does not
# include what it uses still fails to compile, which is what that build is for.
set(KAVO_LIBRARY_PRECOMPILED <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread>
  <unordered_map> <utility> <vector>)
function(kavo_library_precompiled target)
  if(NOT KAVO_UNITY_BUILD)
    list(TRANSFORM KAVO_LIBRARY_PRECOMPILED PREPEND "$<$<COMPILE_LANGUAGE:CXX>:" OUTPUT_VARIABLE headers)
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()

# The code of src/ compiles without a warning from either compiler; KAVO_WARNINGS_AS_ERRORS (which
# CI's builds set) keeps it so. A warning a header of src/ raises in a test's code stays a warning.
function(kavo_warnings_as_errors target)
  if(KAVO_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# kavo_library(NAME DIR [RECURSIVE] [DEPS ...])
# One static library per folder; every .cpp/.c in the folder belongs to it, so new units need no
# edit here. A folder without sources yet becomes a header-only interface library. An include names
# its header's folder from src/KavoSoundSystem/ ("Engine/Playback/EngineTrack.h") or from src/
# ("Internal/State/Globals.h"); scripts/qualify-includes writes them so.
set(KAVO_INCLUDE_ROOTS "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/src/KavoSoundSystem")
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
    kavo_unity(${name})
    kavo_library_precompiled(${name})
    kavo_warnings_as_errors(${name})
    target_include_directories(${name} PUBLIC "${abs}" ${KAVO_INCLUDE_ROOTS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${abs}" ${KAVO_INCLUDE_ROOTS})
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
