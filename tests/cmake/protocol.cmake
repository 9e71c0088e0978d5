# The terminal protocol: checksums and frames, the component fed byte by byte on a real port,
# random streams, and the component on a real receive thread over a pseudo-terminal.
quillet_add_test(protocol_frames_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/protocol_frames_test.cpp
  LIBS quillet_protocol)
quillet_add_test(protocol_component_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/protocol_component_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/protocol_stream_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/protocol_lifetime_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/protocol_bound_test.cpp
  LIBS quillet_protocol)
quillet_add_test(protocol_port_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/port/protocol_port_test.cpp
  LIBS quillet_protocol)

# libFuzzer target (clang only). The protocol sources are compiled into it, so that they get
# the fuzzer's coverage instrumentation; scripts/fuzz-protocol builds and runs it.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The component's own list of sources, so that a file added to it is fuzzed too.
  get_target_property(_protocol_sources quillet_protocol SOURCES)
  list(TRANSFORM _protocol_sources PREPEND ${PROJECT_SOURCE_DIR}/protocol/)
  add_executable(protocol_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/protocol_fuzz.cpp
                               ${_protocol_sources})
  target_include_directories(protocol_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(protocol_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(protocol_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(protocol_fuzz PRIVATE quillet_comport util)
  # A short deterministic run keeps the target working in every clang build.
  add_test(NAME protocol_fuzz_smoke COMMAND protocol_fuzz -runs=3000 -seed=1)
endif()
# The protocol on a pty with the device watched by the pumping thread, as in the program.
gtest_discover_tests(protocol_port_test TEST_SUFFIX .Watched DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QUILLET_TEST_WATCH_INPUT=1"
             ENVIRONMENT_MODIFICATION "${QUILLET_TEST_CONFIG_HOME}" TIMEOUT 300)
