# The line monitor on a fully loaded 115200 bit/s line: CPU of a core, frames and exchanges lost.
add_executable(bench_monitor ${CMAKE_CURRENT_SOURCE_DIR}/monitor.cpp)
target_include_directories(bench_monitor PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_monitor PRIVATE quillet_monitor util)
