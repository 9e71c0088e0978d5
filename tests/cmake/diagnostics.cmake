# The exchange log: outcomes, meaning, store and CSV without windows (Qt-free, so it runs in
# every tree), and the log window against a simulated terminal that fails in turn.
quillet_add_test(diagnostics_log_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/diagnostics_log_test.cpp
  LIBS quillet_diagnostics)

if(QUILLET_WITH_QT)
  find_package(Qt6 REQUIRED COMPONENTS Charts)
  quillet_add_qt_test(diagnostics_window_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms/diagnostics_window_test.cpp
    LIBS kalmir_sim Qt6::Charts)
endif()
