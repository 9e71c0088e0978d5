# quillet-cli: the built program as a script runs it, against the simulated terminal on a
# pseudo-terminal (every command in text and JSON, exit codes, settings file, poll, SIGINT, the
# search, the check and its JUnit file); and that it links no Qt library.
if(TARGET quillet-cli AND TARGET kalmir_sim)
  quillet_add_test(cli_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_test.cpp
    LIBS kalmir_sim quillet_cli_core)
  target_compile_definitions(cli_tests PRIVATE QUILLET_CLI_PROGRAM="$<TARGET_FILE:quillet-cli>")
  add_dependencies(cli_tests quillet-cli)

  # ...and on a line that echoes: each kind of line through each command.
  quillet_add_test(cli_echo_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_echo_test.cpp
    LIBS kalmir_sim)
  target_compile_definitions(cli_echo_tests PRIVATE QUILLET_CLI_PROGRAM="$<TARGET_FILE:quillet-cli>")
  add_dependencies(cli_echo_tests quillet-cli)

  # quillet-cli check against the simulated terminal: the steps, the exit status, the outputs
  # walk restoring the outputs, and the JUnit file read by libxml2's parser.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
  quillet_add_test(check_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cli/check_test.cpp
    LIBS kalmir_sim PkgConfig::LIBXML2)
  target_compile_definitions(check_tests PRIVATE QUILLET_CLI_PROGRAM="$<TARGET_FILE:quillet-cli>")
  add_dependencies(check_tests quillet-cli)

  # quillet-cli on a line of several terminals: poll --net A,B,C and scan --all.
  quillet_add_test(cli_line_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cli/line_test.cpp
    LIBS kalmir_sim)
  target_compile_definitions(cli_line_tests PRIVATE QUILLET_CLI_PROGRAM="$<TARGET_FILE:quillet-cli>")
  add_dependencies(cli_line_tests quillet-cli)

  # The search engine in-process on a pumped main thread.
  quillet_add_test(search_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cli/search_engine_test.cpp
    LIBS quillet_search kalmir_sim)

  add_test(NAME cli_links_no_qt
    COMMAND sh -c "ldd \"$0\" >/dev/null && ! ldd \"$0\" | grep -i 'libQt'" $<TARGET_FILE:quillet-cli>)
endif()

# The settings dialog's "Поиск…" offscreen against the simulated terminal.
if(QUILLET_WITH_QT AND TARGET kalmir_sim)
  quillet_add_qt_test(settings_search_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms/settings_search_test.cpp
    LIBS kalmir_sim)
endif()

# quillet-cli monitor on the simulator's listening posts, its capture read by tshark (installed
# by scripts/install-deps) through contrib/wireshark/kalmir.lua.
if(TARGET quillet-cli AND TARGET kalmir_sim)
  find_program(QUILLET_TSHARK tshark)
  if(NOT QUILLET_TSHARK)
    set(QUILLET_TSHARK tshark)  # not installed: the test fails and says so
  endif()
  quillet_add_test(monitor_cli_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cli/monitor_cli_test.cpp
    LIBS kalmir_sim quillet_monitor)
  target_compile_definitions(monitor_cli_tests PRIVATE
    QUILLET_CLI_PROGRAM="$<TARGET_FILE:quillet-cli>" QUILLET_TSHARK="${QUILLET_TSHARK}"
    QUILLET_DISSECTOR="${PROJECT_SOURCE_DIR}/contrib/wireshark/kalmir.lua")
  add_dependencies(monitor_cli_tests quillet-cli)
endif()
