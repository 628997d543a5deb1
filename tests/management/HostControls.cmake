# The host-controls bar, the plug-in selector and presets, on a real processor with real instruments.
set(HOST_CONTROLS_TEST_DEFINITIONS
    QG_TEST_SYNTH_VST3="$<TARGET_GENEX_EVAL:TestSynth_VST3,$<TARGET_PROPERTY:TestSynth_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    QG_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}/screenshots")
set(HOST_CONTROLS_TEST_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/host ${CMAKE_SOURCE_DIR}/tests/editor)

quellgrade_add_test(host_controls_tests
    SOURCES test_HostControls.cpp test_PluginSelector.cpp test_Presets.cpp
    LIBS quellgrade_host)
target_include_directories(host_controls_tests PRIVATE ${HOST_CONTROLS_TEST_INCLUDES})
target_compile_definitions(host_controls_tests PRIVATE ${HOST_CONTROLS_TEST_DEFINITIONS})
add_dependencies(host_controls_tests TestSynth_VST3)

# The bar, the selector, the instrument's window and the preset dialogs in a real window under Xvfb.
add_executable(host_controls_window_tests test_HostControlsWindow.cpp)
target_link_libraries(host_controls_window_tests PRIVATE quellgrade_testmain quellgrade_host)
target_include_directories(host_controls_window_tests PRIVATE ${HOST_CONTROLS_TEST_INCLUDES})
target_compile_definitions(host_controls_window_tests PRIVATE ${HOST_CONTROLS_TEST_DEFINITIONS})
add_dependencies(host_controls_window_tests TestSynth_VST3)
add_test(NAME host_controls_window_tests
         COMMAND ${QG_WITH_OWN_DISPLAY} $<TARGET_FILE:host_controls_window_tests>)
set_tests_properties(host_controls_window_tests PROPERTIES TIMEOUT 300 LABELS "gui")
