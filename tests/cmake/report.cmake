# The check report without windows: the verdict shared with quillet-cli check.
quillet_add_test(report_verdict_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/report_verdict_test.cpp
  LIBS quillet_report)
