# The port list's hot-plug watch while nothing happens: the CPU the program spends on the udev
# monitor's descriptor in its event loop (none: it is not polled), and what one look at the ports
# costs with this machine's device source.
if(QUILLET_WITH_QT)
  add_executable(bench_ports_idle ${CMAKE_CURRENT_SOURCE_DIR}/ports_idle.cpp)
  target_include_directories(bench_ports_idle PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_ports_idle PRIVATE quillet_forms)
endif()
