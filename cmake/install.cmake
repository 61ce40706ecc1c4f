# Installation: every file a user gets, all here. `cmake --install` (and
# `make install`) honours CMAKE_INSTALL_PREFIX and DESTDIR; the Debian package
# is built from the same rules. Only the shipped program is installed.
set(ORVANEL_ID com.kestrandllc.orvanel)
# The developer in the AppStream dialect of the system's software centres:
# AppStream 1.0 (Debian 13 on) names it in <developer>, which Debian 12's
# AppStream 0.16 does not know; there it is <developer_name>, which 1.0
# deprecates. The bookworm branch goes once Debian 12 is no longer built for.
cmake_host_system_information(RESULT ORVANEL_OS_CODENAME QUERY DISTRIB_VERSION_CODENAME)
if(ORVANEL_OS_CODENAME STREQUAL "bookworm")
  set(ORVANEL_METAINFO_DEVELOPER "<developer_name>Kestrand LLC</developer_name>")
else()
  set(ORVANEL_METAINFO_DEVELOPER "<developer id=\"com.kestrandllc\">\n    <name>Kestrand LLC</name>\n  </developer>")
endif()
configure_file(data/${ORVANEL_ID}.metainfo.xml.in data/${ORVANEL_ID}.metainfo.xml @ONLY)
configure_file(data/orvanel-desktop.1.in data/orvanel-desktop.1 @ONLY)

install(TARGETS orvanel-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orvanel_webkit LIBRARY DESTINATION ${ORVANEL_ENGINE_DIR})
install(FILES data/${ORVANEL_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/data/${ORVANEL_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_BINARY_DIR}/data/orvanel-desktop.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The icon set's sizes in the hicolor theme, under the application's identifier.
foreach(icon IN ITEMS "32x32=32x32" "128x128=128x128" "128x128@2x=256x256")
  string(REPLACE "=" ";" icon "${icon}")
  list(GET icon 0 source)
  list(GET icon 1 size)
  install(FILES icons/${source}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${ORVANEL_ID}.png)
endforeach()
