# The weight window: its arithmetic (Qt-free, so it runs in every build), the display's layout
# and widget, and the window polling a simulated terminal on a pseudo-terminal.
quillet_add_test(weight_decode_test
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/weight_decode_test.cpp
  LIBS quillet_terminal)

if(QUILLET_WITH_QT)
  quillet_add_qt_test(weight_display_test SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/weight_segments_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/forms/weight_display_test.cpp)

  quillet_add_qt_test(weight_window_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms/weight_window_test.cpp
    LIBS kalmir_sim)
endif()
