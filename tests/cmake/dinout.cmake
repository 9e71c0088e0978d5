# The discrete I/O window: its bit arithmetic (Qt-free, so it runs in every build) and the
# window itself, offscreen, against the simulated terminal on a pty.
quillet_add_test(dinout_bits_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/forms/dinout_bits_test.cpp
  LIBS quillet_terminal)

if(QUILLET_WITH_QT)
  quillet_add_qt_test(dinout_window_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms/dinout_window_test.cpp
    LIBS kalmir_sim)
endif()
