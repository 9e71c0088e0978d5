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
# The same tests with the devices watched by the pumping thread, as the program's event loop
# watches them (bytes read and delivered there; the thread keeps only the quiet time). The one
# test that counts the thread's hand-overs of read batches has none to count there.
gtest_discover_tests(comport_pty_tests TEST_SUFFIX .Watched DISCOVERY_TIMEOUT 60
  TEST_FILTER "-PtyPort.NoHandlerBytesCollectInTheBuffer"
  PROPERTIES ENVIRONMENT "QUILLET_TEST_WATCH_INPUT=1"
             ENVIRONMENT_MODIFICATION "${QUILLET_TEST_CONFIG_HOME}" TIMEOUT 300)
# ...and under the program's event loop, which reads the devices itself.
if(QUILLET_WITH_QT)
  quillet_add_qt_test(comport_qt_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/port/comport_qt_test.cpp
    LIBS quillet_comport)
endif()
