# JUCE 7.0.5's VST3 wrapper counts the host's run loop once per open editor (a multiset shared by every instance
# of the plug-in in the process), but when an editor closes it erases the loop by value: every count goes at once.
# The instances whose editors are still open are then detached from the host's loop while their own message
# thread stays stopped (it restarts only when the last editor goes), so their editors freeze and what they post
# to the message thread (a restored state, automation shown in the editor) waits until then.
#
# Every VST3 plug-in built here therefore compiles a copy of the wrapper, made in the build tree, that erases one
# count. The copy is made only from the exact file this correction was written against: any other (a JUCE update)
# stops the configuration, to be looked at again, since a later wrapper may already be right or may differ
# elsewhere.

get_target_property(QG_JUCE_MODULES juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(QG_VST3_WRAPPER "${QG_JUCE_MODULES}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(QG_VST3_WRAPPER_UNIT "${QG_JUCE_MODULES}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
# Debian's juce-modules-source-data 7.0.5+ds-1.
set(QG_VST3_WRAPPER_SHA256 394b2e7f715833b8400e08b500cc1ccaf41dc1e780ab72c00e100a2c18fb4fc9)
set(QG_VST3_WRAPPER_WRONG "{ hostRunLoops.erase (runLoop); }")
set(QG_VST3_WRAPPER_RIGHT
    "{ if (const auto it = hostRunLoops.find (runLoop); it != hostRunLoops.end()) hostRunLoops.erase (it); }")

# Configure again when the package changes the file.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QG_VST3_WRAPPER}")
if(NOT EXISTS "${QG_VST3_WRAPPER}")
    message(FATAL_ERROR "JUCE's VST3 wrapper is not at ${QG_VST3_WRAPPER}; the VST3 plug-ins cannot be built "
                        "with their corrected copy of it.")
endif()
file(SHA256 "${QG_VST3_WRAPPER}" QG_VST3_WRAPPER_FOUND_SHA256)
if(NOT QG_VST3_WRAPPER_FOUND_SHA256 STREQUAL QG_VST3_WRAPPER_SHA256)
    message(FATAL_ERROR
        "${QG_VST3_WRAPPER} is not the JUCE 7.0.5 wrapper that cmake/CorrectedVst3Wrapper.cmake corrects "
        "(SHA-256 ${QG_VST3_WRAPPER_FOUND_SHA256}, expected ${QG_VST3_WRAPPER_SHA256}). Check whether this "
        "wrapper still erases every count of a host run loop when one editor closes "
        "(\"${QG_VST3_WRAPPER_WRONG}\" in unregisterHandlerForFrame), then update or drop the correction.")
endif()
# CMake reads text without its carriage returns; the file ends every line with CR LF, and gets them back here (the
# same digest shows the text is the file's, byte for byte).
file(READ "${QG_VST3_WRAPPER}" QG_VST3_WRAPPER_TEXT)
string(ASCII 13 QG_CR)
string(REPLACE "\n" "${QG_CR}\n" QG_VST3_WRAPPER_TEXT "${QG_VST3_WRAPPER_TEXT}")
string(SHA256 QG_VST3_WRAPPER_TEXT_SHA256 "${QG_VST3_WRAPPER_TEXT}")
if(NOT QG_VST3_WRAPPER_TEXT_SHA256 STREQUAL QG_VST3_WRAPPER_SHA256)
    message(FATAL_ERROR "${QG_VST3_WRAPPER} did not read back as it is on disk; its corrected copy cannot be made.")
endif()
string(REPLACE "${QG_VST3_WRAPPER_WRONG}" "${QG_VST3_WRAPPER_RIGHT}" QG_VST3_WRAPPER_CORRECTED "${QG_VST3_WRAPPER_TEXT}")
if(QG_VST3_WRAPPER_CORRECTED STREQUAL QG_VST3_WRAPPER_TEXT)
    message(FATAL_ERROR "The VST3 wrapper correction found nothing to correct in ${QG_VST3_WRAPPER}.")
endif()

# Rewritten only when it changes, so a new configuration does not rebuild the plug-ins.
set(QG_VST3_WRAPPER_COPY "${CMAKE_BINARY_DIR}/juce_vst3_wrapper/VST3/juce_VST3_Wrapper.cpp")
file(WRITE "${CMAKE_BINARY_DIR}/juce_vst3_wrapper/juce_VST3_Wrapper.cpp.new" "${QG_VST3_WRAPPER_CORRECTED}")
configure_file("${CMAKE_BINARY_DIR}/juce_vst3_wrapper/juce_VST3_Wrapper.cpp.new" "${QG_VST3_WRAPPER_COPY}" COPYONLY)

# The copy replaces the module's VST3 unit (which only includes the wrapper) in what every VST3 target compiles.
get_target_property(QG_VST3_CLIENT juce::juce_audio_plugin_client_VST3 ALIASED_TARGET)
get_target_property(QG_VST3_CLIENT_SOURCES ${QG_VST3_CLIENT} INTERFACE_SOURCES)
list(FIND QG_VST3_CLIENT_SOURCES "${QG_VST3_WRAPPER_UNIT}" QG_VST3_UNIT_INDEX)
if(QG_VST3_UNIT_INDEX EQUAL -1)
    message(FATAL_ERROR "${QG_VST3_CLIENT} does not compile ${QG_VST3_WRAPPER_UNIT}; the corrected VST3 wrapper "
                        "cannot take its place.")
endif()
list(REMOVE_AT QG_VST3_CLIENT_SOURCES ${QG_VST3_UNIT_INDEX})
list(APPEND QG_VST3_CLIENT_SOURCES "${QG_VST3_WRAPPER_COPY}")
set_property(TARGET ${QG_VST3_CLIENT} PROPERTY INTERFACE_SOURCES "${QG_VST3_CLIENT_SOURCES}")
# The wrapper includes the module's utility headers relative to its own folder ("../utility/…"); the copy finds
# them through the original's folder, searched for quoted includes only, after the copy's own.
target_compile_options(${QG_VST3_CLIENT} INTERFACE "SHELL:-iquote ${QG_JUCE_MODULES}/juce_audio_plugin_client/VST3")
