# The visualisation windows: pixel image windows, the agent and cluster
# displays, the activity graph and the line-chart widget. Included by
# cmake/Gui.cmake, which builds them into lexidrift_gui; paths are relative to
# the repository root.
set(LEXIDRIFT_VISUAL_SOURCES
  visual/ImageLib.cpp
  visual/Displays.cpp
  visual/Graphs.cpp
  visual/LineChart.cpp
)

set(LEXIDRIFT_VISUAL_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# Widget tests of the visualisation, run on Qt's offscreen platform, linked
# against the library that holds the visual sources. Runs by itself once the
# top directory is processed (when lexidrift_gui exists); calling it earlier
# with a library of one's own is also fine.
function(lexidrift_visual_tests gui_target)
  if(TARGET visual_tests OR NOT TARGET ${gui_target})
    return()
  endif()
  find_package(GTest REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  include(GoogleTest)
  add_executable(visual_tests
    ${LEXIDRIFT_VISUAL_ROOT}/tests/visual/VisualTestMain.cpp
    ${LEXIDRIFT_VISUAL_ROOT}/tests/visual/ImageLibTest.cpp
    ${LEXIDRIFT_VISUAL_ROOT}/tests/visual/DisplaysTest.cpp
    ${LEXIDRIFT_VISUAL_ROOT}/tests/visual/LineChartTest.cpp
  )
  target_link_libraries(visual_tests PRIVATE ${gui_target} Qt6::Test GTest::gtest)
  gtest_discover_tests(visual_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# The displays' own benchmark (bench/display_bench): opens the windows, so
# run it on a display or under Xvfb.
function(lexidrift_display_bench gui_target)
  if(TARGET display_bench OR NOT TARGET ${gui_target} OR NOT LEXIDRIFT_BENCH)
    return()
  endif()
  add_executable(display_bench ${LEXIDRIFT_VISUAL_ROOT}/bench/display_bench.cpp)
  target_link_libraries(display_bench PRIVATE ${gui_target})
  set_target_properties(display_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

function(lexidrift_visual_tests_deferred)
  lexidrift_visual_tests(lexidrift_gui)
  lexidrift_display_bench(lexidrift_gui)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL lexidrift_visual_tests_deferred)
