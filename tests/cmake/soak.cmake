# End to end under faults: the polling windows against a simulated terminal that keeps failing
# (QUILLET_SOAK_SECONDS per window, default 30), and the cable pulled and plugged in again.
if(QUILLET_WITH_QT)
  quillet_add_qt_test(soak_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/soak_test.cpp
    LIBS kalmir_sim)
  quillet_add_qt_test(pulled_cable_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/pulled_cable_test.cpp
    LIBS kalmir_sim)
endif()
# The long soak: the three windows in turn with the log open, random faults and pulled cables;
# briefly here (QUILLET_LONG_SOAK_SECONDS, default 40), an hour by scripts/soak.
if(QUILLET_WITH_QT)
  quillet_add_qt_test(long_soak_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/e2e/long_soak_test.cpp
    LIBS kalmir_sim)
endif()
