# The exchange log's cost: the receive path with its observer, the memory of a full store, and
# the I/O window's cycle with the log on and off; the weight window's cycle with the log open
# (the weight cycle benchmark's program, its figures named diag_weight_cycle*).
if(QUILLET_WITH_QT)
  add_executable(bench_diagnostics ${CMAKE_CURRENT_SOURCE_DIR}/diagnostics.cpp)
  target_include_directories(bench_diagnostics PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_diagnostics PRIVATE quillet_forms kalmir_sim util)

  add_executable(bench_diagnostics_weight_cycle ${CMAKE_CURRENT_SOURCE_DIR}/weight_cycle.cpp)
  target_include_directories(bench_diagnostics_weight_cycle PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_diagnostics_weight_cycle PRIVATE quillet_forms)
  target_compile_definitions(bench_diagnostics_weight_cycle PRIVATE QUILLET_BENCH_LOG_ON
                             KALMIR_SIM_PROGRAM="$<TARGET_FILE:kalmir-sim>")
  add_dependencies(bench_diagnostics_weight_cycle kalmir-sim)
endif()
