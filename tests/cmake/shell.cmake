# The application shell: tool bar, settings dialog and "Param.dat", about box, and the built
# program started as a whole.
if(QUILLET_WITH_QT)
  quillet_add_qt_test(shell_forms_test SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/forms/shell_settings_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/forms/shell_toolbar_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/forms/radio_choices_test.cpp)

  quillet_add_qt_test(app_start_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/app_start_test.cpp
    LIBS kalmir_sim)
  target_compile_definitions(app_start_test PRIVATE QUILLET_PROGRAM="$<TARGET_FILE:quillet>")
  add_dependencies(app_start_test quillet)

  # scripts/run on the built program and simulator: the work folder, --port, the fallback to
  # xvfb-run without a display, the simulator ending with the program.
  add_test(NAME run_script_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run_script_test.sh
      ${PROJECT_SOURCE_DIR} $<TARGET_FILE:quillet> $<TARGET_FILE:kalmir-sim>)
  set_tests_properties(run_script_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# Quitting while ports deliver: the end sequence of the program, repeated (its own application
# object per round, so no test main of Qt's).
if(QUILLET_WITH_QT)
  quillet_add_test(exit_stress_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/exit_stress_test.cpp
    LIBS quillet_forms)
endif()

# The built program under a real window manager (openbox) on Xvfb: where the tool bar's frame is.
if(QUILLET_WITH_QT AND TARGET kalmir_sim)
  quillet_add_test(window_manager_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_manager_test.cpp
    LIBS kalmir_sim)
  target_compile_definitions(window_manager_test PRIVATE QUILLET_PROGRAM="$<TARGET_FILE:quillet>")
  add_dependencies(window_manager_test quillet)
endif()
