# The program's one version: the view, every diagnostics-log line, the release comparison and the
# user agents all use it.
set(GRAVENHOLT_VERSION "0.7.0" CACHE STRING "Version of the program")

# Addresses and trust settings a publisher chooses. They are compiled in: nothing at run time
# (environment, files) can change where the program downloads from or whom it trusts.
set(GRAVENHOLT_SITE_HOST "gravenholt.com" CACHE STRING "Host of the website")
set(GRAVENHOLT_WIKI_HOST "wiki.gravenholt.com" CACHE STRING "Host of the wiki")
set(GRAVENHOLT_SOURCE_CDN "https://cdn.gravenholt.com/client/" CACHE STRING "Base address of the CDN source")
set(GRAVENHOLT_SOURCE_VPS "https://update.gravenholt.com/v2/" CACHE STRING "Base address of the update server source")
set(GRAVENHOLT_SOURCE_MIRROR "https://mirror.gravenholt.com/client/" CACHE STRING "Base address of the mirror source")
set(GRAVENHOLT_RUNTIME_ARCHIVE_URL
  "https://cdn.gravenholt.com/runtime/Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64.cab"
  CACHE STRING "Address of the fixed web-view runtime archive")
set(GRAVENHOLT_RUNTIME_ARCHIVE_SIZE "207090243" CACHE STRING "Size of the runtime archive in bytes")
# A digest no archive can have until a publisher sets the real one.
set(GRAVENHOLT_RUNTIME_ARCHIVE_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
  CACHE STRING "SHA-256 of the runtime archive, lower-case hex")
set(GRAVENHOLT_TEST_CA_FILE "" CACHE FILEPATH "PEM file of extra trusted authorities; test and demo builds only")

include(${CMAKE_CURRENT_LIST_DIR}/setting_checks.cmake)
# A version the program cannot read would fail every release check; a digest in another form
# could never match the downloaded archive.
gravenholt_require_semantic_version(GRAVENHOLT_VERSION)
gravenholt_require_sha256(GRAVENHOLT_RUNTIME_ARCHIVE_SHA256)

# The identifier is the site's domain reversed, then "launcher": gravenholt.com -> com.gravenholt.launcher
string(REPLACE "." ";" site_labels "${GRAVENHOLT_SITE_HOST}")
list(REVERSE site_labels)
list(APPEND site_labels launcher)
list(JOIN site_labels "." GRAVENHOLT_APP_IDENTIFIER)

# The page compares download addresses with the origins of the three sources.
foreach(source IN ITEMS CDN VPS MIRROR)
  if(NOT GRAVENHOLT_SOURCE_${source} MATCHES "^(https://[^/?#]+)/")
    message(FATAL_ERROR "GRAVENHOLT_SOURCE_${source} must be an https address with a path")
  endif()
  set(GRAVENHOLT_SOURCE_${source}_ORIGIN "${CMAKE_MATCH_1}/")
endforeach()

set(GRAVENHOLT_TEST_CA_PEM "")
if(GRAVENHOLT_TEST_CA_FILE)
  file(READ "${GRAVENHOLT_TEST_CA_FILE}" GRAVENHOLT_TEST_CA_PEM)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${GRAVENHOLT_TEST_CA_FILE}")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
