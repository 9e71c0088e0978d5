# libFuzzer targets for every parser of outside input (the protocol decoder's is in
# protocol.cmake): Param.dat, com-ports.conf, the request text, quillet-cli's options, answers
# through every decoder, the log's CSV, quillet-cli's JSON and what the line monitor hears. Each has a seed corpus in
# tests/fuzz/corpus/<name>/.
#
# With clang, <name>_fuzz is the libFuzzer program that scripts/fuzz runs; <name>_fuzz_smoke
# runs it briefly from nothing and <name>_fuzz_corpus once over its corpus. With another compiler
# (the plain, ASan and TSan trees), <name>_fuzz_replay is the same target with a main that runs
# it over its corpus, as the test <name>_fuzz_corpus.
find_package(nlohmann_json 3 REQUIRED)

set(_fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)

# quillet_add_fuzzer(<name> LIBS <libs...>)
function(quillet_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _seeds CONFIGURE_DEPENDS ${_fuzz_dir}/corpus/${name}/*)
  if(NOT _seeds)
    message(FATAL_ERROR "fuzz: no seed corpus in tests/fuzz/corpus/${name}")
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(_target ${name}_fuzz)
    add_executable(${_target} ${_fuzz_dir}/${name}_fuzz.cpp)
    target_compile_options(${_target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${_target} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name}_fuzz_smoke COMMAND ${_target} -runs=2000 -seed=1 -max_len=4096)
    add_test(NAME ${name}_fuzz_corpus COMMAND ${_target} ${_seeds})
  else()
    set(_target ${name}_fuzz_replay)
    add_executable(${_target} ${_fuzz_dir}/${name}_fuzz.cpp ${_fuzz_dir}/FuzzReplay.cpp)
    add_test(NAME ${name}_fuzz_corpus COMMAND ${_target} ${_fuzz_dir}/corpus/${name})
  endif()
  target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${_target} PRIVATE ${ARG_LIBS})
  set_tests_properties(${name}_fuzz_corpus PROPERTIES
    ENVIRONMENT_MODIFICATION "${QUILLET_TEST_CONFIG_HOME}" TIMEOUT 300)
endfunction()

quillet_add_fuzzer(paramdat LIBS quillet_terminal quillet_comport)
quillet_add_fuzzer(comports LIBS quillet_comport)
quillet_add_fuzzer(request LIBS quillet_terminal)
quillet_add_fuzzer(cli_options LIBS quillet_cli_core)
quillet_add_fuzzer(answers LIBS quillet_diagnostics quillet_terminal)
quillet_add_fuzzer(csv LIBS quillet_diagnostics)
quillet_add_fuzzer(json LIBS quillet_cli_core quillet_terminal nlohmann_json::nlohmann_json)
quillet_add_fuzzer(monitor LIBS quillet_monitor)

# The protocol decoder's target over its corpus where it is not built with libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(protocol_fuzz_replay ${_fuzz_dir}/protocol_fuzz.cpp ${_fuzz_dir}/FuzzReplay.cpp)
  target_include_directories(protocol_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(protocol_fuzz_replay PRIVATE quillet_protocol quillet_comport util)
  add_test(NAME protocol_fuzz_corpus COMMAND protocol_fuzz_replay ${_fuzz_dir}/corpus/protocol)
  set_tests_properties(protocol_fuzz_corpus PROPERTIES TIMEOUT 300)
endif()
