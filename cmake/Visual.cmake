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

# Widget tests of the visualisation, run on Qt's offscreen platform. Called
# once the library that holds the visual sources exists.
function(lexidrift_visual_tests gui_target)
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
