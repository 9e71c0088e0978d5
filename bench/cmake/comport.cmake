# The receive path of the serial port: pty -> receive thread -> main thread -> handler.
add_executable(bench_receive_path ${CMAKE_CURRENT_SOURCE_DIR}/receive_path.cpp)
target_include_directories(bench_receive_path PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_receive_path PRIVATE quillet_comport util)
# The same path through the program's Qt hand-over, beside Qt's QSerialPort reading the same
# kind of pty in the same run (the peer; QSerialPort is used by this benchmark only).
if(QUILLET_WITH_QT)
  find_package(Qt6 REQUIRED COMPONENTS SerialPort)
  add_executable(bench_receive_qt ${CMAKE_CURRENT_SOURCE_DIR}/receive_qt.cpp)
  target_include_directories(bench_receive_qt PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_receive_qt PRIVATE quillet_forms Qt6::SerialPort)
endif()
