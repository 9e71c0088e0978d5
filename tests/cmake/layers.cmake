# The layers of the source tree: every include runs down, and the Qt-free layers include no Qt.
add_test(NAME layers COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/layers/check_layers.sh ${PROJECT_SOURCE_DIR})
