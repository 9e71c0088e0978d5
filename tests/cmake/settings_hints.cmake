# The settings dialog's port hints.
if(QUILLET_WITH_QT)
  quillet_add_qt_test(settings_port_hints_test SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/forms/settings_port_hints_test.cpp)
endif()
