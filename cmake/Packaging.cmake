# The Debian package. In a build tree, after building:
#   cpack -G DEB                 makes quillet_<version>_<arch>.deb there
# It holds what the install rules install (the program, the simulator, the desktop entry and
# the icon) under /usr, stripped, and depends on the libraries the programs are linked with
# (found by dpkg-shlibdeps, from dpkg-dev) and on the Qt platform plugins, without which the
# program cannot open a window.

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
  "The package also contains kalmir-sim, a simulated terminal on a"
  "pseudo-terminal, for trying the program without a device.")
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
