# The Debian package. In a build tree, after building:
#   cpack -G DEB                 makes quillet_<version>_<arch>.deb there
# It holds what the install rules install (the program, quillet-cli, the simulator, the desktop
# entry, the icon and the AppStream metainfo, the manual pages, the changelog, the copyright
# file and the Wireshark dissector) under /usr, stripped, and depends on the libraries the
# programs are linked with (found by dpkg-shlibdeps, from dpkg-dev) and on the Qt platform
# plugins, without which the program cannot open a window.
# Debian's checker, lintian, and AppStream's, appstreamcli validate, report no error and no
# warning on it (tests/e2e/package_test.sh).

# Manual pages (packaging/man), the Debian changelog (packaging/debian/changelog.in, a native
# package's changelog.gz) and the copyright file: the version put in, the pages and the changelog
# compressed as Debian wants them (gzip -9n), all made by the build (target packaging_docs, part
# of every build) and installed with the programs.
set(_quillet_docs ${PROJECT_BINARY_DIR}/packaging)
set(_quillet_pages quillet-cli kalmir-sim)
if(QUILLET_WITH_QT)
  list(APPEND _quillet_pages quillet)
endif()
set(_quillet_made)
foreach(_page IN LISTS _quillet_pages)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${_page}.1 ${_quillet_docs}/${_page}.1 @ONLY)
  add_custom_command(OUTPUT ${_quillet_docs}/${_page}.1.gz
    COMMAND sh -c "gzip -9nc ${_page}.1 > ${_page}.1.gz"
    DEPENDS ${_quillet_docs}/${_page}.1
    WORKING_DIRECTORY ${_quillet_docs}
    VERBATIM)
  list(APPEND _quillet_made ${_quillet_docs}/${_page}.1.gz)
  install(FILES ${_quillet_docs}/${_page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${_quillet_docs}/changelog @ONLY)
add_custom_command(OUTPUT ${_quillet_docs}/changelog.gz
  COMMAND sh -c "gzip -9nc changelog > changelog.gz"
  DEPENDS ${_quillet_docs}/changelog
  WORKING_DIRECTORY ${_quillet_docs}
  VERBATIM)
list(APPEND _quillet_made ${_quillet_docs}/changelog.gz)
add_custom_target(packaging_docs ALL DEPENDS ${_quillet_made})
install(FILES ${_quillet_docs}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillet)

# The Wireshark dissector of the line monitor's captures, where Wireshark loads every user's
# Lua plugins from (its global Lua plugins folder, /usr/lib/<multiarch>/wireshark/plugins).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_quillet_wireshark lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)
else()
  set(_quillet_wireshark lib/wireshark/plugins)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/contrib/wireshark/kalmir.lua DESTINATION ${_quillet_wireshark})

# The AppStream metainfo, by which software centres list the program: its ID is the desktop
# entry's name (org.quillet.Quillet.desktop, installed with the program), and its release is
# this version, dated as the changelog's newest entry is dated.
if(QUILLET_WITH_QT)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in _quillet_trailer
       REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT _quillet_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/debian/changelog.in: no date in '${_quillet_trailer}'")
  endif()
  set(_quillet_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND _quillet_months ${CMAKE_MATCH_2} _quillet_month)
  math(EXPR _quillet_month "${_quillet_month} + 1" OUTPUT_FORMAT DECIMAL)
  math(EXPR _quillet_day "${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
  string(LENGTH "${_quillet_month}" _len)
  if(_len EQUAL 1)
    set(_quillet_month 0${_quillet_month})
  endif()
  string(LENGTH "${_quillet_day}" _len)
  if(_len EQUAL 1)
    set(_quillet_day 0${_quillet_day})
  endif()
  set(QUILLET_RELEASE_DATE ${CMAKE_MATCH_3}-${_quillet_month}-${_quillet_day})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/org.quillet.Quillet.metainfo.xml.in
                 ${_quillet_docs}/org.quillet.Quillet.metainfo.xml @ONLY)
  install(FILES ${_quillet_docs}/org.quillet.Quillet.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillet developers")
set(CPACK_PACKAGE_CONTACT "Quillet developers <dev@quillet.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for Kalmir weighing terminals on a serial line")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Quillet checks whether a Kalmir weighing terminal, connected to a serial"
  "port, answers its protocol correctly. It polls and shows the weight with"
  "the terminal's status lamps, reads and writes the discrete inputs and"
  "outputs of its I/O modules, and sends free-form requests, showing the"
  "frame sent and the raw answer."
  "."
  "quillet-cli does the same from scripts and production lines, with exit"
  "codes and JSON output, and searches a port for terminals of unknown line"
  "rate and network number, as the settings dialog's search does."
  "."
  "The package also contains kalmir-sim, a simulated terminal on a"
  "pseudo-terminal, for trying the programs without a device.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(QUILLET_WITH_QT)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()

include(CPack)
