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

# Widget tests of the visualisation, run on Qt's offscreen platform. Called
# once the library that holds the visual sources exists.
function(lexidrift_visual_tests gui_target)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(visual_tests
    ${PROJECT_SOURCE_DIR}/tests/visual/VisualTestMain.cpp
    ${PROJECT_SOURCE_DIR}/tests/visual/ImageLibTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/visual/DisplaysTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/visual/LineChartTest.cpp
  )
  target_link_libraries(visual_tests PRIVATE ${gui_target} GTest::gtest)
  gtest_discover_tests(visual_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
