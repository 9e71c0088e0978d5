# The English interface: the translation complete against the sources, every window in English
# and its texts fitting, and Russian back exactly as before.
if(QUILLET_WITH_QT)
  find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
  quillet_add_qt_test(lang_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forms/lang_test.cpp)
  target_compile_definitions(lang_test PRIVATE
    QUILLET_LUPDATE="$<TARGET_FILE:Qt6::lupdate>"
    QUILLET_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Not a test: the pictures of the windows in both languages that scripts/lang-shots makes.
  add_executable(lang_shots ${CMAKE_CURRENT_SOURCE_DIR}/forms/lang_shots.cpp)
  target_include_directories(lang_shots PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(lang_shots PRIVATE quillet_forms Qt6::Widgets)
endif()
