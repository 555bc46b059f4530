# Runs when CTest reads the tests of a GoogleTest executable (never at configure or build time):
# lists the executable's test suites and adds CTest tests that run them, each in one process with
# --gtest_filter=Suite.*: a suite of the costs file alone, the others eight at a time in
# the order they are listed (--gtest_filter=A.*:B.*:C.*), under a name that joins theirs ("Prefix.A+
# B+C"), so that ctest -R Suite still runs a suite. A process started under ASan costs about a
# quarter of a second of processor time before its first case; one per case, and then one per
# suite, made the sanitizer run spend a good part of its time starting processes.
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

# Suites not in the costs file (each under ten seconds under ASan) that share a process.
set(kavo_suites_per_process 8)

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

  # The costly suites alone, each with its cost; the others in groups.
  set(script "")
  set(group "")
  foreach(suite ${suites})
    set(cost "")
    foreach(entry ${costs})
      if(entry MATCHES "^([^ ]+) +([0-9.]+)$" AND CMAKE_MATCH_1 STREQUAL "${KAVO_SUITES_PREFIX}${suite}")
        set(cost "${CMAKE_MATCH_2}")
        break()
      endif()
    endforeach()
    if(cost)
      kavo_suites_add("${suite}" "${cost}")
    else()
      list(APPEND group "${suite}")
      list(LENGTH group size)
      if(size GREATER_EQUAL kavo_suites_per_process)
        kavo_suites_add("${group}" "")
        set(group "")
      endif()
    endif()
  endforeach()
  if(group)
    kavo_suites_add("${group}" "")
  endif()
  file(WRITE "${KAVO_SUITES_FILE}" "${script}")
endfunction()

# Appends to the caller's script the CTest test of the suites `group` (a list), with its cost when
# it has one.
macro(kavo_suites_add group cost)
  string(REPLACE ";" "+" joined "${group}")
  kavo_suites_quote("${KAVO_SUITES_PREFIX}${joined}" name)
  set(patterns "")
  foreach(member ${group})
    list(APPEND patterns "${member}.*")
  endforeach()
  string(REPLACE ";" ":" patterns "${patterns}")
  kavo_suites_quote("--gtest_filter=${patterns}" filter)
  string(APPEND script "add_test(${name} ${exe} ${filter})\n")
  string(APPEND script "set_tests_properties(${name} PROPERTIES${properties}")
  if(NOT "${cost}" STREQUAL "")
    string(APPEND script " COST ${cost}")
  endif()
  string(APPEND script ")\n")
endmacro()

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
