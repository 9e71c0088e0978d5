# The Debian package, made by cpack and checked unpacked: control fields and dependencies, the
# desktop entry and icon, and the unpacked program run beside the unpacked simulator.
# A sanitized build is not packaged.
if(QUILLET_WITH_QT AND NOT QUILLET_SANITIZE)
  add_test(NAME package_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/package_test.sh
      ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
  # The test first brings the two packaged programs up to date, so the package holds what the
  # tree builds now.
  set_tests_properties(package_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS package)
endif()
