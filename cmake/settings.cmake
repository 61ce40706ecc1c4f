# Language level, build options and our warnings; the configure step stops
# when debian/changelog names another version than the project's.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

set(ORVANEL_APP_URL "https://orvanel.kestrandllc.com/app/" CACHE STRING
    "Address of the web application the shipped program opens")
set(ORVANEL_LOCAL_APP_URL "http://127.0.0.1:47800/app/" CACHE STRING
    "Address the local variant opens (tests, demo, benchmarks)")
option(ORVANEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVANEL_DEVELOPMENT "Also build the local variant, the tests, the benchmarks and the demo server" ON)

# The package build stamps the entry with its Debian release's suffix
# (10.3.0~deb12u1, scripts/package); the version before it is the project's.
if(EXISTS ${PROJECT_SOURCE_DIR}/debian/changelog)
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
  string(REGEX MATCH "^[^ ]+ \\(([^)~]+)(~deb[0-9]+u[0-9]+)?\\)" changelog_match "${changelog_top}")
  if(NOT changelog_match OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "debian/changelog's top entry is '${changelog_top}', the project's version is "
      "${PROJECT_VERSION}: give the package a changelog entry for it (dch -v ${PROJECT_VERSION}).")
  endif()
endif()
option(ORVANEL_FUZZ "Build the libFuzzer targets over an instrumented pure library (needs clang)" OFF)
option(ORVANEL_WERROR "Treat our own compiler warnings as errors (CI builds with it)" OFF)

set(ORVANEL_WARNINGS -Wall -Wextra -Wshadow -Wpedantic)
if(ORVANEL_WERROR)
  list(APPEND ORVANEL_WARNINGS -Werror)
endif()
if(ORVANEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
