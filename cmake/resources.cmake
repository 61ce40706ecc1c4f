# What is compiled in besides the code: the page scripts (a GResource
# bundle, and a generated header for the pure code), the window's own pages,
# and the default window icon (target orvanel_icon).

# Page scripts are compiled in as a GResource bundle.
set(SCRIPT_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/bridge/scripts)
file(GLOB PAGE_SCRIPTS CONFIGURE_DEPENDS ${SCRIPT_DIR}/*.js)
# The bundle's list is the one ordered table of the bridge's scripts: the
# pure code gets it as a header, and the message shim, the zoom script and
# the keys' script (which the web view layer installs itself) as constants,
# so nothing is written twice. Reconfigured whenever one of these files
# changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${SCRIPT_DIR}/scripts.gresource.xml ${SCRIPT_DIR}/shim.js ${SCRIPT_DIR}/zoom.js
             ${SCRIPT_DIR}/page_keys.js)
file(READ ${SCRIPT_DIR}/scripts.gresource.xml PAGE_SCRIPT_XML)
string(REGEX MATCHALL "<file>[^<]+</file>" PAGE_SCRIPT_ENTRIES "${PAGE_SCRIPT_XML}")
set(PAGE_SCRIPT_FILE_LIST "")
list(LENGTH PAGE_SCRIPT_ENTRIES PAGE_SCRIPT_COUNT)
foreach(entry ${PAGE_SCRIPT_ENTRIES})
  string(REGEX REPLACE "</?file>" "" name "${entry}")
  string(APPEND PAGE_SCRIPT_FILE_LIST "    \"${name}\",\n")
endforeach()
file(READ ${SCRIPT_DIR}/shim.js MESSAGE_SHIM_SOURCE)
file(READ ${SCRIPT_DIR}/zoom.js ZOOM_SCRIPT_SOURCE)
file(READ ${SCRIPT_DIR}/page_keys.js PAGE_KEYS_SCRIPT_SOURCE)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/page_script_files.hpp @ONLY CONTENT [=[
#pragma once
// Made by CMake from src/shell/bridge/scripts (scripts.gresource.xml, shim.js,
// zoom.js and page_keys.js); edit those files, not this one.
#include <array>
#include <string_view>

namespace orvanel::generated {

inline constexpr std::array<std::string_view, @PAGE_SCRIPT_COUNT@> kPageScriptFiles = {
@PAGE_SCRIPT_FILE_LIST@};

inline constexpr std::string_view kMessageShimSource = R"orvanel_js(@MESSAGE_SHIM_SOURCE@)orvanel_js";

inline constexpr std::string_view kZoomScriptSource = R"orvanel_js(@ZOOM_SCRIPT_SOURCE@)orvanel_js";

inline constexpr std::string_view kPageKeysScriptSource = R"orvanel_js(@PAGE_KEYS_SCRIPT_SOURCE@)orvanel_js";

}  // namespace orvanel::generated
]=])
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bridge_resources.c
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source
          --target=${CMAKE_CURRENT_BINARY_DIR}/bridge_resources.c
          --sourcedir=${SCRIPT_DIR} ${SCRIPT_DIR}/scripts.gresource.xml
  DEPENDS ${SCRIPT_DIR}/scripts.gresource.xml ${PAGE_SCRIPTS}
  VERBATIM)
# So are the window's own pages (the offline page).
set(WEBVIEW_PAGE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/webview/pages)
file(GLOB WEBVIEW_PAGES CONFIGURE_DEPENDS ${WEBVIEW_PAGE_DIR}/*.html)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/page_resources.c
  COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source
          --target=${CMAKE_CURRENT_BINARY_DIR}/page_resources.c
          --sourcedir=${WEBVIEW_PAGE_DIR} ${WEBVIEW_PAGE_DIR}/pages.gresource.xml
  DEPENDS ${WEBVIEW_PAGE_DIR}/pages.gresource.xml ${WEBVIEW_PAGES}
  VERBATIM)

# The default window icon: 32x32 RGBA pixels taken from icons/32x32.png at build time.
add_executable(icon_bytes tools/icon_bytes.cpp)
target_link_libraries(icon_bytes PRIVATE PkgConfig::PIXBUF)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/default_icon.cpp
  COMMAND icon_bytes ${CMAKE_CURRENT_SOURCE_DIR}/icons/32x32.png ${CMAKE_CURRENT_BINARY_DIR}/default_icon.cpp
  DEPENDS icon_bytes ${CMAKE_CURRENT_SOURCE_DIR}/icons/32x32.png
  VERBATIM)
add_library(orvanel_icon STATIC ${CMAKE_CURRENT_BINARY_DIR}/default_icon.cpp)
target_include_directories(orvanel_icon PUBLIC src)
