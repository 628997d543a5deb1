# The JUCE modules are compiled once into quellgrade_juce; the app, the scanner, the plug-in edition and
# the tests all link it, so no target compiles its own copy of JUCE.

set(QG_JUCE_DEFINITIONS
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_PLUGINHOST_AU=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

add_library(quellgrade_juce STATIC)
target_link_libraries(quellgrade_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
    PUBLIC
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(quellgrade_juce PUBLIC ${QG_JUCE_DEFINITIONS} JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
target_include_directories(quellgrade_juce INTERFACE
    $<TARGET_PROPERTY:quellgrade_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(quellgrade_juce INTERFACE
    $<TARGET_PROPERTY:quellgrade_juce,COMPILE_DEFINITIONS>)
set_target_properties(quellgrade_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
# A JACK patchbay tells clients apart by name; without this every JUCE program is "JUCEJack". Only the audio
# device code reads the name, so only that unit is compiled with it.
get_target_property(QG_JUCE_AUDIO_DEVICES_SOURCES juce::juce_audio_devices INTERFACE_SOURCES)
foreach(source ${QG_JUCE_AUDIO_DEVICES_SOURCES})
    if(source MATCHES "juce_audio_devices\\.cpp$")
        set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Quellgrade\"")
    endif()
endforeach()
# The class library calls C callbacks (of the LV2 libraries it compiles in, and of LV2 plug-ins) through pointers of
# other function types, which clang's UndefinedBehaviorSanitizer reports (GCC's has no such check). The check stays
# on for our own code.
if(QG_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(quellgrade_juce PRIVATE -fno-sanitize=function)
endif()
# The fuzz targets steer by the coverage of our own code. Leaving the class library's out keeps libFuzzer's
# bookkeeping per input (and the sanitizer flavour's tests) fast; its code is still checked by the sanitizers.
if(QG_BUILD_FUZZ)
    target_compile_options(quellgrade_juce PRIVATE -fno-sanitize=fuzzer-no-link)
endif()
# JUCE's own headers produce warnings we cannot fix; never make them errors.
target_compile_options(quellgrade_juce PRIVATE -w)

# Every VST3 plug-in built here compiles a corrected copy of JUCE's VST3 wrapper.
include(${CMAKE_CURRENT_LIST_DIR}/CorrectedVst3Wrapper.cmake)

# A plug-in carries its own copy of JUCE and of our libraries. Keep every symbol from the static archives local
# to the plug-in and bind its references inside it, so two plug-ins (or a host built on JUCE) loaded into one
# process never resolve each other's JUCE symbols. Only the format entry points stay visible.
# clang links a sanitizer's runtime into the executable only, so a plug-in built with one leaves the runtime's
# symbols to its host and cannot keep the class library's --no-undefined.
function(quellgrade_isolate_plugin target)
    foreach(format VST3 LV2)
        if(TARGET ${target}_${format})
            target_link_options(${target}_${format} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic)
            if(QG_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
                target_link_options(${target}_${format} PRIVATE -Wl,-z,undefs)
            endif()
        endif()
    endforeach()
endfunction()
