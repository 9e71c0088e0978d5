# The discrete I/O window's request cycle against the simulator: exchanges per second of the real
# window beside a minimal request/answer loop on the same kind of pty.
if(QUILLET_WITH_QT)
  add_executable(bench_dinout_cycle ${CMAKE_CURRENT_SOURCE_DIR}/dinout_cycle.cpp)
  target_include_directories(bench_dinout_cycle PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_dinout_cycle PRIVATE quillet_forms kalmir_sim)
endif()
