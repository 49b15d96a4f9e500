# Kinds of host tests, for the folders' CMakeLists.txt.

# tavrin_test(<name> <sources>... LINKS <libraries> [PROPERTIES <test properties>])
#
# A GoogleTest executable whose tests CTest runs one by one, each in a
# process of its own with a private data directory (testing/test_data_dir.h).
function(tavrin_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LINKS;PROPERTIES")
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} tavrin_test_data_dir tavrin_host_options GTest::gtest_main
                                        GTest::gmock)
  gtest_discover_tests(${name} PROPERTIES ${ARG_PROPERTIES})
endfunction()

# tavrin_window_test(<name> <program> <arguments>...)
#
# A test program that opens real windows (run under Xvfb by scripts/test-host):
# exit code 0 passes, 77 skips (no display), anything else fails. Its
# webview profile and cache stay in the build tree.
function(tavrin_window_test name program)
  set(home "${CMAKE_CURRENT_BINARY_DIR}/${name}-home")
  add_test(NAME ${name} COMMAND ${program} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    SKIP_RETURN_CODE 77
    TIMEOUT 120
    ENVIRONMENT "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_CONFIG_HOME=${home}/config;TAVRIN_DATA_DIR=${home}/tavrin")
endfunction()

# Gives `target` the test host programs of testing/ (testing/test_hosts.h).
function(tavrin_uses_test_hosts target)
  target_compile_definitions(${target} PRIVATE
    TAVRIN_TEST_HOST_BOOTING="$<TARGET_FILE:tavrin_test_host_booting>"
    TAVRIN_TEST_HOST_SILENT="$<TARGET_FILE:tavrin_test_host_silent>"
    TAVRIN_TEST_HOST_INTEGRATION="$<TARGET_FILE:tavrin_test_host_integration>"
    TAVRIN_TEST_BACKEND="$<TARGET_FILE:tavrin-backend>"
    TAVRIN_TEST_PAGES="${CMAKE_SOURCE_DIR}/src/testing/test_host_pages")
  add_dependencies(${target} tavrin_test_host_booting tavrin_test_host_silent tavrin_test_host_integration
    tavrin-backend)
endfunction()
