# The line monitor: the engine against a table of recorded lines, the summary and the capture
# (Qt-free, so they run in every tree).
quillet_add_test(monitor_engine_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/monitor_engine_test.cpp
  LIBS quillet_monitor)
quillet_add_test(monitor_listener_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/monitor_listener_test.cpp
  LIBS quillet_monitor)
