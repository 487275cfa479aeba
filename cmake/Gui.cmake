# The desktop application: the main window and the run's window side, the
# window arrangement, the visualisation windows and the options window, built
# into one library that the application, its widget tests and the GUI
# benchmark share. Included from the top-level CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

include(${CMAKE_CURRENT_LIST_DIR}/Visual.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/OptionsWindow.cmake OPTIONAL)

set(CMAKE_AUTOMOC ON)

add_library(lexidrift_gui STATIC
  app/GUI.cpp
  app/WinLib.cpp
  app/Arrangement.cpp
  app/Startup.cpp
  ${LEXIDRIFT_VISUAL_SOURCES}
  ${LEXIDRIFT_OPTIONS_WINDOW_SOURCES}
)
target_link_libraries(lexidrift_gui PUBLIC lexidrift_core Qt6::Widgets)
if(LEXIDRIFT_OPTIONS_WINDOW_SOURCES)
  target_compile_definitions(lexidrift_gui PUBLIC LEXIDRIFT_OPTIONS_WINDOW)
endif()

add_executable(lexidrift app/Lexidrift.cpp)
target_link_libraries(lexidrift PRIVATE lexidrift_gui)
set_target_properties(lexidrift PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Widget tests on the offscreen platform.
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(gui_tests
  tests/gui/GuiTestMain.cpp
  tests/gui/ArrangementTest.cpp
  tests/gui/MainWindowTest.cpp
  tests/gui/WinLibTest.cpp
)
target_link_libraries(gui_tests PRIVATE lexidrift_gui Qt6::Test GTest::gtest)
if(TARGET lexidrift_cli_lib)
  # The first run in the window is compared with the command line's run.
  target_link_libraries(gui_tests PRIVATE lexidrift_cli_lib)
  target_compile_definitions(gui_tests PRIVATE LEXIDRIFT_WITH_CLI)
endif()
gtest_discover_tests(gui_tests DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The GUI benchmark: opens the real windows (run it under Xvfb) and drives a
# run through the main window.
if(LEXIDRIFT_BENCH AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench/gui_bench.cpp)
  add_executable(gui_bench bench/gui_bench.cpp)
  target_link_libraries(gui_bench PRIVATE lexidrift_gui)
  set_target_properties(gui_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
