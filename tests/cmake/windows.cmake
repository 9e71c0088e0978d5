# The Windows build's tests, run under Wine (CMAKE_CROSSCOMPILING_EMULATOR): the Qt-free unit
# tests that need no pseudo-terminal nor POSIX calls, and the Win32 parts, as ONE GoogleTest program (Wine
# takes a second or more to start), and quillet-cli.exe against the simulated terminal next to
# the Linux quillet-cli, compared command by command (tests/windows/cli_compare.sh).
#
# GoogleTest is built here from the sources Debian's libgtest-dev ships.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_executable(quillet_windows_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/protocol_frames_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/report_verdict_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unit/report_content_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/windows/win_platform_test.cpp)
target_include_directories(quillet_windows_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(quillet_windows_tests PRIVATE gtest gmock gtest_main quillet_report
                                                    quillet_protocol quillet_terminal quillet_base)

# One Wine prefix for every test of the tree, made once (wineboot -i): a fixture.
set(QUILLET_WINEPREFIX ${CMAKE_CURRENT_BINARY_DIR}/wine)
find_program(QUILLET_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
add_test(NAME windows_wine_prefix
  COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${QUILLET_WINEPREFIX} WINEDEBUG=-all
          WINEDLLOVERRIDES=mscoree,mshtml= ${QUILLET_WINE} wineboot -i)
set_tests_properties(windows_wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set(_wine_env "WINEPREFIX=${QUILLET_WINEPREFIX};WINEDEBUG=-all")

add_test(NAME windows_unit_tests COMMAND quillet_windows_tests)
set_tests_properties(windows_unit_tests PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine
                                                   ENVIRONMENT "${_wine_env}"
                                                   TIMEOUT 300)

# The Linux quillet-cli and kalmir-sim this tree's quillet-cli.exe is compared with.
set(QUILLET_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/plain CACHE PATH
    "The Linux build whose quillet-cli and kalmir-sim the Windows quillet-cli is compared with")
add_test(NAME windows_cli_compare
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/cli_compare.sh
          $<TARGET_FILE:quillet-cli> ${QUILLET_LINUX_BUILD} ${QUILLET_WINE} ${QUILLET_WINESERVER})
set_tests_properties(windows_cli_compare PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine
                                                    ENVIRONMENT "${_wine_env}" TIMEOUT 600)

# The zip: quillet-cli.exe at its top, with the README's part on quillet-cli and the licence.
add_test(NAME windows_zip
  COMMAND bash -c "cpack -G ZIP >/dev/null && ${CMAKE_COMMAND} -E tar tf quillet-cli-${PROJECT_VERSION}-windows-x64.zip | sort | tr '\\n' ' '"
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(windows_zip PROPERTIES PASS_REGULAR_EXPRESSION
  "x64/LICENSE.txt [^ ]+-windows-x64/README.txt [^ ]+-windows-x64/quillet-cli.exe"
  FAIL_REGULAR_EXPRESSION "/bin/")
