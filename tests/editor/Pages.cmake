# The Explorer, Settings and Help pages (headless, and in real windows under Xvfb), the audio and MIDI device page
# (under Xvfb, with a JACK server of its own), and the maker of the Help page's pictures. Included from
# CMakeLists.txt.

quellgrade_add_test(pages_tests
    SOURCES test_ExplorerPage.cpp test_SettingsPage.cpp test_HelpPage.cpp
    LIBS quellgrade_host)
target_include_directories(pages_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/host)
target_compile_definitions(pages_tests PRIVATE ${EDITOR_TEST_DEFINITIONS}
    QG_HELP_PICTURES_DIR="${CMAKE_SOURCE_DIR}/resources/help"
    QG_EXPECTED_VERSION="${PROJECT_VERSION}")
add_dependencies(pages_tests TestSynth_VST3)
# The Help page looks for the manual beside the running program, as it does beside the app.
add_custom_command(TARGET pages_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QG_MANUAL} $<TARGET_FILE_DIR:pages_tests>/QuellgradeManual.html
    VERBATIM)

# Makes the Help page's pictures from the editor; scripts/make-help-pictures runs it. Built with the tests so it
# never falls behind the pages it draws.
add_executable(make_help_pictures MakeHelpPictures.cpp)
target_link_libraries(make_help_pictures PRIVATE quellgrade_host GTest::gtest)
target_include_directories(make_help_pictures PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/host
    ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(make_help_pictures PRIVATE ${EDITOR_TEST_DEFINITIONS})

# The pages and the device page in real windows under Xvfb; one test starts and ends a JACK server of its own.
add_executable(pages_window_tests test_DevicePage.cpp test_PagesWindow.cpp)
target_link_libraries(pages_window_tests PRIVATE quellgrade_testmain quellgrade_host)
target_include_directories(pages_window_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/host)
target_compile_definitions(pages_window_tests PRIVATE ${EDITOR_TEST_DEFINITIONS})
add_dependencies(pages_window_tests TestSynth_VST3)
add_test(NAME pages_window_tests COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:pages_window_tests>)
set_tests_properties(pages_window_tests PROPERTIES TIMEOUT 300 LABELS "gui")
