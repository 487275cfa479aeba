# The options window, the statistics graph and the progress window. Included
# by cmake/Gui.cmake, which builds them into lexidrift_gui; paths are relative
# to the repository root.
set(LEXIDRIFT_OPTIONS_WINDOW_SOURCES
  options/Stats.cpp
  options/StatsPages.cpp
  options/DrawStats.cpp
  options/Progress.cpp
)

get_filename_component(LEXIDRIFT_OPTIONS_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Once lexidrift_gui exists (at the end of the directory that includes this
# file): the plot library for `lexidrift-cli experiment --plot`, and the
# widget tests.
function(lexidrift_options_window_targets)
  if(NOT TARGET lexidrift_gui)
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport Svg Test)
  # Printing the statistics graph.
  target_link_libraries(lexidrift_gui PUBLIC Qt6::PrintSupport)

  add_library(lexidrift_plot STATIC ${LEXIDRIFT_OPTIONS_ROOT}/options/StatsPlot.cpp)
  target_link_libraries(lexidrift_plot PUBLIC lexidrift_gui Qt6::Svg)
  if(TARGET lexidrift_cli_lib)
    target_link_libraries(lexidrift_cli_lib PUBLIC lexidrift_plot)
    target_compile_definitions(lexidrift_cli_lib PRIVATE LEXIDRIFT_PLOT)
  endif()

  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(options_tests
    ${LEXIDRIFT_OPTIONS_ROOT}/tests/options/OptionsTestMain.cpp
    ${LEXIDRIFT_OPTIONS_ROOT}/tests/options/StatsFormTest.cpp
    ${LEXIDRIFT_OPTIONS_ROOT}/tests/options/StatsGraphTest.cpp
    ${LEXIDRIFT_OPTIONS_ROOT}/tests/options/StatsPlotTest.cpp
  )
  target_include_directories(options_tests PRIVATE ${LEXIDRIFT_OPTIONS_ROOT})
  target_link_libraries(options_tests PRIVATE lexidrift_plot Qt6::Test GTest::gtest)
  gtest_discover_tests(options_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

  # The command line draws its plot without a display.
  if(TARGET lexidrift-cli)
    set(plot_file ${CMAKE_BINARY_DIR}/options-plot-test.png)
    add_test(NAME cli_experiment_plot
      COMMAND sh -c "rm -f '${plot_file}' && env -u DISPLAY '$<TARGET_FILE:lexidrift-cli>' experiment --parameter population --trials 1 --experiment-max-iterations 5 --points 3 --plot '${plot_file}' > /dev/null && test -s '${plot_file}'")
  endif()
endfunction()
cmake_language(DEFER CALL lexidrift_options_window_targets)
