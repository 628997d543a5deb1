# JUCE 7.0.5's VST3 wrapper counts the host's run loop once per open editor (a multiset shared by every instance
# of the plug-in in the process), but when an editor closes it erases the loop by value: every count goes at once.
# The instances whose editors are still open are then detached from the host's loop while their own message
# thread stays stopped (it restarts only when the last editor goes), so their editors freeze and what they post
# to the message thread (a restored state, automation shown in the editor) waits until then.
#
# And as it sets up each block's audio, the wrapper copies every input bus's channel map out of the list it keeps
# (juce_VST3Common.h, ClientBufferMapperData::setUpInputChannels): a vector copied and freed, two heap calls on the
# audio thread in every block, whatever the MIDI.
#
# Every VST3 plug-in built here therefore compiles a copy of the wrapper, made in the build tree, that erases one
# count, and that includes a copy of the header, made beside it, that takes each channel map by reference (only the
# wrapper uses the class that line belongs to, so the class library's own users of the header are left alone). A
# wrapper or header other than the one each correction was written against (a JUCE update) is corrected the same way
# as long as it holds its faulty line exactly once, with a warning, and compiled as it is when it already does it
# rightly; any other stops the configuration, to be looked at again (Vst3WrapperCorrection.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/Vst3WrapperCorrection.cmake)

get_target_property(QG_JUCE_MODULES juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(QG_VST3_WRAPPER "${QG_JUCE_MODULES}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(QG_VST3_WRAPPER_UNIT "${QG_JUCE_MODULES}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
get_target_property(QG_JUCE_PROCESSORS_MODULES juce::juce_audio_processors INTERFACE_JUCE_MODULE_PATH)
set(QG_VST3_COMMON "${QG_JUCE_PROCESSORS_MODULES}/juce_audio_processors/format_types/juce_VST3Common.h")

# Configure again when the package changes the files.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QG_VST3_WRAPPER}" "${QG_VST3_COMMON}")
set(QG_VST3_WRAPPER_COPY "${CMAKE_BINARY_DIR}/juce_vst3_wrapper/VST3/juce_VST3_Wrapper.cpp")
quellgrade_correct_vst3_wrapper("${QG_VST3_WRAPPER}" "${QG_VST3_COMMON}" "${QG_VST3_WRAPPER_COPY}"
                                QG_VST3_WRAPPER_OUTCOME)

if(QG_VST3_WRAPPER_OUTCOME STREQUAL "corrected")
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
endif()
