# Checks of build settings that the program relies on: a value it could never work with fails the
# configure step, naming the setting, instead of building a program that fails for the player.

# A version in the strict form of Semantic Versioning 2.0.0, the only form the program reads:
# MAJOR.MINOR.PATCH without leading zeros, each at most 18446744073709551615, then optionally
# "-" and dot-separated pre-release identifiers (numeric ones without leading zeros) and "+" and
# dot-separated build identifiers.
function(gravenholt_require_semantic_version setting)
  set(value "${${setting}}")
  set(number "(0|[1-9][0-9]*)")
  set(identifier "[0-9A-Za-z-]+")
  set(valid TRUE)
  if(NOT value MATCHES
     "^${number}\\.${number}\\.${number}(-${identifier}(\\.${identifier})*)?(\\+${identifier}(\\.${identifier})*)?$")
    set(valid FALSE)
  else()
    foreach(part IN ITEMS "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}")
      string(LENGTH "${part}" digits)
      if(digits GREATER 20 OR (digits EQUAL 20 AND part STRGREATER "18446744073709551615"))
        set(valid FALSE)
      endif()
    endforeach()
    if(value MATCHES "^[^+]*-([^+]*)")
      string(REPLACE "." ";" pre_release "${CMAKE_MATCH_1}")
      foreach(part IN LISTS pre_release)
        if(part MATCHES "^0[0-9]+$")
          set(valid FALSE)
        endif()
      endforeach()
    endif()
  endif()
  if(NOT valid)
    message(FATAL_ERROR "${setting} must be a semantic version such as 1.2.3 or 1.2.3-beta.1, not \"${value}\"")
  endif()
endfunction()

# A SHA-256 digest as the program compares it: 64 lower-case hexadecimal digits.
function(gravenholt_require_sha256 setting)
  set(value "${${setting}}")
  string(LENGTH "${value}" length)
  if(NOT length EQUAL 64 OR NOT value MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${setting} must be 64 lower-case hexadecimal digits, not \"${value}\"")
  endif()
endfunction()
