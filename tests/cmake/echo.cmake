# A line that echoes: the windows against a simulated terminal whose line hears itself.
if(QUILLET_WITH_QT)
  quillet_add_qt_test(echo_windows_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms/echo_windows_test.cpp
    LIBS kalmir_sim quillet_report)
endif()
