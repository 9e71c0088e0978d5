# The serial link: pure code and the port against a fake device...
quillet_add_test(comport_unit_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/comport_port_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/comport_linux_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/comport_portnames_test.cpp
  LIBS quillet_comport)
# ...and the real receive thread on pseudo-terminals.
quillet_add_test(comport_pty_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/port/comport_pty_test.cpp
  LIBS quillet_comport)
