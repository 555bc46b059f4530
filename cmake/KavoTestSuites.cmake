# Runs when CTest reads the tests of a GoogleTest executable (never at configure or build time):
# lists the executable's test suites and adds one CTest test per suite, which runs the suite's cases
# in one process with --gtest_filter=Suite.*. One process per case made the sanitizer run spend a
# good part of its time starting processes (about a quarter of a second each under ASan).
#
# The including file sets:
#   KAVO_SUITES_EXE         the test executable
#   KAVO_SUITES_PREFIX      prefix of every CTest name ("EngineTests.")
#   KAVO_SUITES_FILE        where the generated add_test lines are kept between runs
#   KAVO_SUITES_COSTS       file of "Name seconds" lines: the known heavy suites, which CTest then
#                           starts first when it has no timings of its own (a fresh build)
#   KAVO_SUITES_PROPERTIES  properties every suite's test gets (a CMake list of name;value pairs)
#   KAVO_SUITES_TIMEOUT     seconds the listing may take
#   KAVO_SUITES_WORKDIR     the folder the tests run in
#   KAVO_SUITES_INCLUDER    the including file itself

cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)

# Bracket quoting that no name or value here can close early.
function(kavo_suites_quote value out)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

# The properties every suite's test gets, as set_tests_properties arguments.
function(kavo_suites_properties out)
  set(properties "")
  foreach(item ${KAVO_SUITES_PROPERTIES})
    kavo_suites_quote("${item}" quoted)
    string(APPEND properties " ${quoted}")
  endforeach()
  set(${out} "${properties}" PARENT_SCOPE)
endfunction()

function(kavo_suites_generate)
  execute_process(COMMAND "${KAVO_SUITES_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${KAVO_SUITES_WORKDIR}"
    TIMEOUT ${KAVO_SUITES_TIMEOUT}
    RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  kavo_suites_quote("${KAVO_SUITES_EXE}" exe)
  kavo_suites_properties(properties)
  if(NOT result EQUAL 0)
    # A test that repeats the listing, so the run fails where everyone looks, with its output;
    # nothing is kept, so the next run lists again.
    kavo_suites_quote("${KAVO_SUITES_PREFIX}ListTests" name)
    file(WRITE "${KAVO_SUITES_FILE}.failed"
      "add_test(${name} ${exe} --gtest_list_tests)\n"
      "set_tests_properties(${name} PROPERTIES${properties})\n")
    file(REMOVE "${KAVO_SUITES_FILE}")
    return()
  endif()

  set(costs "")
  if(EXISTS "${KAVO_SUITES_COSTS}")
    file(STRINGS "${KAVO_SUITES_COSTS}" costs REGEX "^[^#]")
  endif()

  # "Suite." lines (a typed or parameterised suite adds "  # TypeParam = ..."), then "  Case" lines.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line ${lines})
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      set(case "${CMAKE_MATCH_1}")
      # A suite whose every case is disabled (helpers that other tests start) gets no test.
      if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_" AND NOT suite IN_LIST suites)
        list(APPEND suites "${suite}")
      endif()
    endif()
  endforeach()

  set(script "")
  foreach(suite ${suites})
    set(test "${KAVO_SUITES_PREFIX}${suite}")
    kavo_suites_quote("${test}" name)
    kavo_suites_quote("--gtest_filter=${suite}.*" filter)
    string(APPEND script "add_test(${name} ${exe} ${filter})\n")
    string(APPEND script "set_tests_properties(${name} PROPERTIES${properties}")
    foreach(entry ${costs})
      if(entry MATCHES "^([^ ]+) +([0-9.]+)$" AND CMAKE_MATCH_1 STREQUAL test)
        string(APPEND script " COST ${CMAKE_MATCH_2}")
        break()
      endif()
    endforeach()
    string(APPEND script ")\n")
  endforeach()
  file(WRITE "${KAVO_SUITES_FILE}" "${script}")
endfunction()

if(NOT EXISTS "${KAVO_SUITES_EXE}")
  # Fails by name, as a missing executable should.
  add_test("${KAVO_SUITES_PREFIX}NOT_BUILT" "${KAVO_SUITES_PREFIX}NOT_BUILT")
  cmake_policy(POP)
  return()
endif()
# Listed again when the executable, the costs, this script or the including file (the properties)
# changed since the last listing.
if(NOT EXISTS "${KAVO_SUITES_FILE}"
   OR "${KAVO_SUITES_EXE}" IS_NEWER_THAN "${KAVO_SUITES_FILE}"
   OR "${KAVO_SUITES_COSTS}" IS_NEWER_THAN "${KAVO_SUITES_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${KAVO_SUITES_FILE}"
   OR "${KAVO_SUITES_INCLUDER}" IS_NEWER_THAN "${KAVO_SUITES_FILE}")
  kavo_suites_generate()
endif()
if(EXISTS "${KAVO_SUITES_FILE}")
  include("${KAVO_SUITES_FILE}")
else()
  include("${KAVO_SUITES_FILE}.failed")
endif()
cmake_policy(POP)
