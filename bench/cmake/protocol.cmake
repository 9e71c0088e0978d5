# Decoding cost of the protocol component per received byte.
if(TARGET benchmark::benchmark)
  add_executable(bench_protocol_decode ${CMAKE_CURRENT_SOURCE_DIR}/protocol_decode.cpp)
  target_include_directories(bench_protocol_decode PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_protocol_decode PRIVATE quillet_protocol benchmark::benchmark util)
endif()
