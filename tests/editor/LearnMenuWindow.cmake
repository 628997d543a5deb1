# The learn menu in a focused window under Xvfb (also under ThreadSanitizer).
quellgrade_add_window_test(learn_menu_window_tests SOURCES test_LearnMenuWindow.cpp test_MidiLearnMenu.cpp LIBS quellgrade_host LABELS threading)
target_include_directories(learn_menu_window_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/host)
target_compile_definitions(learn_menu_window_tests PRIVATE ${EDITOR_TEST_DEFINITIONS})
add_dependencies(learn_menu_window_tests TestSynth_VST3)
