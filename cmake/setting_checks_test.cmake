# Runs the build setting checks on good and bad values: each case is a configure of its own
# (`cmake -P` of this file with CASE_CHECK and CASE_VALUE), which must succeed or fail naming the
# setting.
# Usage: cmake -P setting_checks_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/setting_checks.cmake)

if(DEFINED CASE_CHECK)
  set(GRAVENHOLT_SETTING "${CASE_VALUE}")
  cmake_language(CALL ${CASE_CHECK} GRAVENHOLT_SETTING)
  return()
endif()

set(failures 0)
# check, value, "ok" or "refused"
set(cases
  "gravenholt_require_semantic_version|0.7.0|ok"
  "gravenholt_require_semantic_version|1.0.0-rc.1+build.20240101|ok"
  "gravenholt_require_semantic_version|1.0.0-0A.is.legal|ok"
  "gravenholt_require_semantic_version|2.10.3+001|ok"
  "gravenholt_require_semantic_version|18446744073709551615.0.0|ok"
  "gravenholt_require_semantic_version|18446744073709551616.0.0|refused"
  "gravenholt_require_semantic_version|0.7|refused"
  "gravenholt_require_semantic_version|v0.7.0|refused"
  "gravenholt_require_semantic_version|0.07.0|refused"
  "gravenholt_require_semantic_version|1.0.0-01|refused"
  "gravenholt_require_semantic_version|1.0.0-|refused"
  "gravenholt_require_semantic_version|1.0.0-a..b|refused"
  "gravenholt_require_semantic_version|1.0.0+|refused"
  "gravenholt_require_semantic_version|1.0.0 beta|refused"
  "gravenholt_require_semantic_version||refused"
  "gravenholt_require_sha256|0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef|ok"
  "gravenholt_require_sha256|0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef|refused"
  "gravenholt_require_sha256|0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde|refused"
  "gravenholt_require_sha256|0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0|refused"
  "gravenholt_require_sha256|0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg|refused"
  "gravenholt_require_sha256||refused")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 check)
  list(GET fields 1 value)
  list(GET fields 2 expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCASE_CHECK=${check} "-DCASE_VALUE=${value}" -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  if(expected STREQUAL "ok" AND NOT result EQUAL 0)
    message(SEND_ERROR "${check} refused \"${value}\": ${error}")
  elseif(expected STREQUAL "refused" AND (result EQUAL 0 OR NOT error MATCHES "GRAVENHOLT_SETTING must be"))
    message(SEND_ERROR "${check} accepted \"${value}\" or did not name the setting: ${error}")
  endif()
endforeach()
