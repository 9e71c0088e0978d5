# The exchange log's cost: the receive path with its observer, the memory of a full store, and
# the I/O window's cycle with the log on and off.
if(QUILLET_WITH_QT)
  add_executable(bench_diagnostics ${CMAKE_CURRENT_SOURCE_DIR}/diagnostics.cpp)
  target_include_directories(bench_diagnostics PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_diagnostics PRIVATE quillet_forms kalmir_sim util)
endif()
