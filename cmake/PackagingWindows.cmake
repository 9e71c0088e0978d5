# The Windows zip. In the build tree of the windows preset, after building:
#   cpack                        makes quillet-cli-<version>-windows-x64.zip there
# It holds quillet-cli.exe (linked statically: it runs alone), the README's part on quillet-cli
# with its note on Windows (README.txt, taken from README.md at configure time) and the licence.
file(READ ${PROJECT_SOURCE_DIR}/README.md _quillet_readme)
string(FIND "${_quillet_readme}" "\n## quillet-cli:" _from)
string(FIND "${_quillet_readme}" "\n## Installing" _to)
if(_from LESS 0 OR _to LESS _from)
  message(FATAL_ERROR "README.md: no part on quillet-cli before \"## Installing\"")
endif()
math(EXPR _length "${_to} - ${_from}")
string(SUBSTRING "${_quillet_readme}" ${_from} ${_length} _quillet_cli_part)
string(REGEX REPLACE "^\n" "" _quillet_cli_part "${_quillet_cli_part}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/README.txt "${_quillet_cli_part}")
install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quillet-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME quillet-cli-${PROJECT_VERSION}-windows-x64)
set(CPACK_STRIP_FILES ON)
include(CPack)
