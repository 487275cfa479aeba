# The command line, end to end in process: golden runs computed independently
# from the same rules, byte-identical reruns, usage errors.
add_executable(cli_tests cli/GoldenRunTest.cpp cli/UsageTest.cpp)
target_link_libraries(cli_tests PRIVATE lexidrift_cli_lib GTest::gtest_main)
target_compile_definitions(cli_tests PRIVATE LEXIDRIFT_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
gtest_discover_tests(cli_tests DISCOVERY_TIMEOUT 60)
