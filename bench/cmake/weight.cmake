# The weight window's polling cycle against the simulator: exchanges per second beside the bound
# that the answer time and the 50 ms pause set, and the CPU the window uses while polling.
if(QUILLET_WITH_QT)
  add_executable(bench_weight_cycle ${CMAKE_CURRENT_SOURCE_DIR}/weight_cycle.cpp)
  target_include_directories(bench_weight_cycle PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_weight_cycle PRIVATE quillet_forms)
  target_compile_definitions(bench_weight_cycle PRIVATE KALMIR_SIM_PROGRAM="$<TARGET_FILE:kalmir-sim>")
  add_dependencies(bench_weight_cycle kalmir-sim)
endif()
