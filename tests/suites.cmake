# Run after a test program links: lists its suites and writes one ctest entry per suite, each running
# that suite's cases in one process. A sanitized program costs about a second of CPU to start, so a
# process per case would spend more on starting than on testing.
#
# -DPROGRAM=<test program> -DOUTPUT=<file to write> -DWORKDIR=<folder the tests run in>
# -DLABELS=<ctest labels or empty> -DCASE_TIMEOUT=<seconds allowed per case>
# -DPER_CASE=<comma-separated suites whose cases each need a process of their own, or "*" for all>
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}): ${errors}")
endif()

# Suite lines start at the margin ("Suite." or "Prefix/Suite.  # TypeParam = ..."), cases are indented.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" per_case "${PER_CASE}")
set(script "")
set(suite "")
set(cases "")
macro(add_entry name filter count)
  math(EXPR timeout "${CASE_TIMEOUT} * ${count}")
  if(timeout GREATER 900)
    set(timeout 900)
  endif()
  string(APPEND script "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n")
  # Each entry gets a data folder of its own: entries run side by side, and the player's named
  # objects and registry store are per data folder. So does the cache folder: no test writes the user's.
  string(MAKE_C_IDENTIFIER "${name}" home)
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} "
                       "WORKING_DIRECTORY [==[${WORKDIR}]==] "
                       "ENVIRONMENT [==[ORVANTO_HOME=${WORKDIR}/home/${home};XDG_CACHE_HOME=${WORKDIR}/cache/${home}]==]")
  if(NOT LABELS STREQUAL "")
    string(APPEND script " LABELS [==[${LABELS}]==]")
  endif()
  string(APPEND script ")\n")
endmacro()
macro(flush_suite)
  if(NOT suite STREQUAL "")
    if(PER_CASE STREQUAL "*" OR suite IN_LIST per_case)
      foreach(case IN LISTS cases)
        add_entry("${suite}.${case}" "${suite}.${case}" 1)
      endforeach()
    else()
      list(LENGTH cases count)
      add_entry("${suite}" "${suite}.*" ${count})
    endif()
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ][^ ]*)\\.")
    flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(cases "")
  elseif(line MATCHES "^  ([^ ]+)")
    list(APPEND cases "${CMAKE_MATCH_1}")
  endif()
endforeach()
flush_suite()
file(WRITE "${OUTPUT}" "${script}")
