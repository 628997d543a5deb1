# The scan prompt of a first start and the crash-list check of the editor: headless, and with real scans (whose
# windows need a display) under Xvfb.
if(NOT "scanner" IN_LIST QG_SUBSYSTEMS)
    return()
endif()

set(SCAN_PROMPT_TEST_DEFINITIONS
    ${EDITOR_TEST_DEFINITIONS}
    QG_SCANNER_EXECUTABLE="$<TARGET_FILE:QuellgradePluginScanner>"
    QG_CRASHER_LIBRARY="$<TARGET_FILE:ScannerFixtureCrasher>"
    QG_SLEEPER_LIBRARY="$<TARGET_FILE:ScannerFixtureSleeper>")

quellgrade_add_test(scan_prompt_tests SOURCES test_ScanPrompt.cpp LIBS quellgrade_host)
target_include_directories(scan_prompt_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/host)
target_compile_definitions(scan_prompt_tests PRIVATE ${SCAN_PROMPT_TEST_DEFINITIONS})

quellgrade_add_window_test(scan_prompt_window_tests SOURCES ScanPromptWindowTests.cpp LIBS quellgrade_host)
target_include_directories(scan_prompt_window_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/host)
target_compile_definitions(scan_prompt_window_tests PRIVATE ${SCAN_PROMPT_TEST_DEFINITIONS})
add_dependencies(scan_prompt_window_tests QuellgradePluginScanner TestSynth_VST3 ScannerFixtureCrasher ScannerFixtureSleeper)
