# quillet-cli: a scan of 256 network numbers with nobody answering against 1.1 times 256
# time-outs, and poll's exchanges per second against the weight window's cycle bound.
if(TARGET quillet-cli AND TARGET kalmir_sim)
  add_executable(bench_cli_scan ${CMAKE_CURRENT_SOURCE_DIR}/cli_scan.cpp)
  target_include_directories(bench_cli_scan PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_cli_scan PRIVATE kalmir_sim)
  target_compile_definitions(bench_cli_scan PRIVATE QUILLET_CLI_PROGRAM="$<TARGET_FILE:quillet-cli>")
  add_dependencies(bench_cli_scan quillet-cli)

  add_executable(bench_cli_poll ${CMAKE_CURRENT_SOURCE_DIR}/cli_poll.cpp)
  target_include_directories(bench_cli_poll PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_cli_poll PRIVATE quillet_protocol)
  target_compile_definitions(bench_cli_poll PRIVATE
    QUILLET_CLI_PROGRAM="$<TARGET_FILE:quillet-cli>" KALMIR_SIM_PROGRAM="$<TARGET_FILE:kalmir-sim>")
  add_dependencies(bench_cli_poll quillet-cli kalmir-sim)
endif()
