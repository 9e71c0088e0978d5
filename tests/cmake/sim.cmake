# The simulated terminal: its pure parts, the engine on a pty talked to byte by byte, the engine
# against the real port and protocol component, and the built program as a child process.
if(TARGET kalmir_sim)
  quillet_add_test(sim_tests
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/port/sim_helpers_test.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/port/sim_engine_test.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/port/sim_comkalmir_test.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/port/sim_program_test.cpp
    LIBS kalmir_sim quillet_protocol)
  target_compile_definitions(sim_tests PRIVATE KALMIR_SIM_PROGRAM="$<TARGET_FILE:kalmir-sim>")
  add_dependencies(sim_tests kalmir-sim)
endif()
