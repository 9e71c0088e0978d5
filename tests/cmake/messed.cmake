# The free-form request window: the command text and box lines as pure code, and the window
# offscreen against the simulated terminal on a pseudo-terminal.
if(QUILLET_WITH_QT)
  quillet_add_test(messed_unit_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/unit/messed_request_text_test.cpp
    LIBS quillet_request_text)

  quillet_add_qt_test(messed_forms_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms/messed_window_test.cpp
    LIBS kalmir_sim)
endif()
