# The receive path of the serial port: pty -> receive thread -> main thread -> handler.
add_executable(bench_receive_path ${CMAKE_CURRENT_SOURCE_DIR}/receive_path.cpp)
target_include_directories(bench_receive_path PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_receive_path PRIVATE quillet_comport util)
