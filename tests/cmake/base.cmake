# The small system helpers under every layer: the one file writer and its target kinds.
quillet_add_test(base_file_writer_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/base_file_writer_test.cpp
  LIBS quillet_base)
