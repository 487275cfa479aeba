# The desktop application: the main window and the run's window side, the
# window helpers, the visualisation windows and the options window, built
# into one library that the application, its widget tests, the command line's
# plots and the window benchmarks share.
find_package(Qt6 REQUIRED COMPONENTS Widgets PrintSupport Svg Test)
find_package(GTest REQUIRED)
include(GoogleTest)

set(CMAKE_AUTOMOC ON)

add_library(lexidrift_gui STATIC
  app/GUI.cpp
  app/MemoText.cpp
  app/RunDisplays.cpp
  winlib/WinLib.cpp
  winlib/Dialogs.cpp
  winlib/FormTable.cpp
  winlib/Placement.cpp
  winlib/Accessible.cpp
  winlib/Activation.cpp
  app/Startup.cpp
  visual/ImageLib.cpp
  visual/Displays.cpp
  visual/Graphs.cpp
  visual/LineChart.cpp
  options/Stats.cpp
  options/StatsPages.cpp
  options/DrawStats.cpp
  options/Progress.cpp
  options/ExperimentDriver.cpp
)
target_link_libraries(lexidrift_gui PUBLIC lexidrift_core Qt6::Widgets Qt6::PrintSupport)
# On X11 a window is activated with a request of its own (winlib/Activation).
find_path(LEXIDRIFT_XCB_INCLUDE xcb/xcb.h)
find_library(LEXIDRIFT_XCB_LIBRARY xcb)
if(LEXIDRIFT_XCB_INCLUDE AND LEXIDRIFT_XCB_LIBRARY)
  target_include_directories(lexidrift_gui PRIVATE ${LEXIDRIFT_XCB_INCLUDE})
  target_link_libraries(lexidrift_gui PRIVATE ${LEXIDRIFT_XCB_LIBRARY})
  target_compile_definitions(lexidrift_gui PRIVATE LEXIDRIFT_HAVE_XCB)
endif()

add_executable(lexidrift app/Lexidrift.cpp)
target_link_libraries(lexidrift PRIVATE lexidrift_gui)
set_target_properties(lexidrift PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# `lexidrift-cli experiment --plot`: the statistics graph's chart, offscreen,
# behind the chart-file interface that the command line's program is given.
add_library(lexidrift_plot STATIC options/StatsPlot.cpp)
target_link_libraries(lexidrift_plot PUBLIC lexidrift_gui Qt6::Svg)

# Widget tests, one executable per area, on Qt's offscreen platform.
function(lexidrift_qt_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE lexidrift_gui lexidrift_cli_lib Qt6::Test GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

lexidrift_qt_test(gui_tests tests/gui/GuiTestMain.cpp tests/gui/MainWindowTest.cpp
  tests/gui/WinLibTest.cpp)
lexidrift_qt_test(visual_tests tests/visual/VisualTestMain.cpp tests/visual/ImageLibTest.cpp
  tests/visual/DisplaysTest.cpp tests/visual/LineChartTest.cpp)
lexidrift_qt_test(options_tests tests/options/OptionsTestMain.cpp tests/options/StatsFormTest.cpp
  tests/options/StatsGraphTest.cpp tests/options/StatsPlotTest.cpp)
target_link_libraries(options_tests PRIVATE lexidrift_plot)

# The command line draws its plot without a display.
set(plot_file ${CMAKE_BINARY_DIR}/options-plot-test.png)
add_test(NAME cli_experiment_plot
  COMMAND sh -c "rm -f '${plot_file}' && env -u DISPLAY '$<TARGET_FILE:lexidrift-cli>' experiment --parameter population --trials 1 --experiment-max-iterations 5 --points 3 --plot '${plot_file}' > /dev/null && test -s '${plot_file}'")

# The window benchmarks open real windows: run them on a display or under Xvfb.
if(LEXIDRIFT_BENCH)
  foreach(bench gui_bench display_bench)
    add_executable(${bench} bench/${bench}.cpp)
    target_link_libraries(${bench} PRIVATE lexidrift_gui)
    set_target_properties(${bench} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endif()
