# Ports as users find them: the COM number arbiter, its file and the sysfs walk; "in use" naming
# the holder and a lost device taken again, on pseudo-terminals; the settings dialog following
# fake udev events; the windows resuming against the simulated terminal when its device returns.
quillet_add_test(ports_unit_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/ports_arbiter_test.cpp
  LIBS quillet_comport)
quillet_add_test(ports_pty_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/port/ports_port_test.cpp
  LIBS quillet_comport)

if(QUILLET_WITH_QT)
  quillet_add_qt_test(ports_dialog_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms/ports_dialog_test.cpp)
  quillet_add_qt_test(reconnect_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/reconnect_test.cpp
    LIBS kalmir_sim)
endif()
