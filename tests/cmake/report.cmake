# The check report without windows: the verdict shared with quillet-cli check, and the report's
# content from records made by hand.
quillet_add_test(report_verdict_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/report_verdict_test.cpp
  LIBS quillet_report)
quillet_add_test(report_content_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/report_content_test.cpp
  LIBS quillet_report)

if(QUILLET_WITH_QT)
  # The report of a session with the simulated terminal: its counts, and its PDF read back with
  # pdftotext (poppler-utils).
  quillet_add_qt_test(report_session_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms/report_session_test.cpp
    LIBS kalmir_sim quillet_report)
endif()
