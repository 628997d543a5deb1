# The plug-in list page and its scans, run against the processor, the real scanner executable and real plug-in
# files (the test instrument, Calf's LV2 plug-ins, and the scanner tests' crashing, hanging and non-plug-in
# libraries).
if(NOT TARGET quellgrade_host OR NOT "scanner" IN_LIST QG_SUBSYSTEMS)
    return()
endif()

set(PLUGIN_LIST_TEST_DEFINITIONS
    QG_SCANNER_EXECUTABLE="$<TARGET_FILE:QuellgradePluginScanner>"
    QG_TEST_SYNTH_VST3="$<TARGET_GENEX_EVAL:TestSynth_VST3,$<TARGET_PROPERTY:TestSynth_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    QG_CRASHER_LIBRARY="$<TARGET_FILE:ScannerFixtureCrasher>"
    QG_SLEEPER_LIBRARY="$<TARGET_FILE:ScannerFixtureSleeper>"
    QG_NOT_A_PLUGIN_LIBRARY="$<TARGET_FILE:ScannerFixtureNotAPlugin>"
    QG_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}/screenshots")
set(PLUGIN_LIST_TEST_DEPENDENCIES
    QuellgradePluginScanner TestSynth_VST3 ScannerFixtureCrasher ScannerFixtureSleeper ScannerFixtureNotAPlugin)

function(plugin_list_test_setup target)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/host)
    target_compile_definitions(${target} PRIVATE ${PLUGIN_LIST_TEST_DEFINITIONS})
    add_dependencies(${target} ${PLUGIN_LIST_TEST_DEPENDENCIES})
endfunction()

# The page itself: its table, menus and row actions, headless.
quellgrade_add_test(plugin_list_tests SOURCES test_PluginListPage.cpp LIBS quellgrade_host)
plugin_list_test_setup(plugin_list_tests)

# Scans open the class library's alert windows, which need a display.
quellgrade_add_window_test(plugin_scan_tests SOURCES test_PluginListScan.cpp LIBS quellgrade_host SHARDS 3)
plugin_list_test_setup(plugin_scan_tests)

# A scan on the pool thread while the table paints and the processor writes the list file (run under TSan).
quellgrade_add_window_test(plugin_list_threading_tests SOURCES test_PluginListThreading.cpp LIBS quellgrade_host LABELS threading)
plugin_list_test_setup(plugin_list_threading_tests)
