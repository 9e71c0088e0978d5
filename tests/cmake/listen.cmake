# The listening window: its table, the log, the capture, and the window against a simulated
# line another master polls.
if(QUILLET_WITH_QT)
  quillet_add_qt_test(listen_window_test SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/forms/listen_window_test.cpp
    LIBS kalmir_sim quillet_monitor)
endif()
