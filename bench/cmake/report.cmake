# The check report: its PDF made from a full store, and the main thread's longest gap meanwhile.
if(QUILLET_WITH_QT)
  add_executable(bench_report ${CMAKE_CURRENT_SOURCE_DIR}/report.cpp)
  target_include_directories(bench_report PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(bench_report PRIVATE quillet_forms)
endif()
