# The check and the correction of JUCE's VST3 wrapper and of the header it takes its bus mapping from (see
# CorrectedVst3Wrapper.cmake for why), apart from the targets so that it also runs in script mode (cmake -P) on any
# wrapper and header files.

# Debian's juce-modules-source-data 7.0.5+ds-1, the files the corrections were written against.
set(QG_VST3_WRAPPER_SHA256 394b2e7f715833b8400e08b500cc1ccaf41dc1e780ab72c00e100a2c18fb4fc9)
set(QG_VST3_WRAPPER_WRONG "{ hostRunLoops.erase (runLoop); }")
set(QG_VST3_WRAPPER_RIGHT
    "{ if (const auto it = hostRunLoops.find (runLoop); it != hostRunLoops.end()) hostRunLoops.erase (it); }")
set(QG_VST3_COMMON_SHA256 bd22209c331dda6a1bc7eab610a440a581bf24058db16fab9312563893bb80ac)
set(QG_VST3_COMMON_WRONG "const auto mapping = map[busIndex];")
set(QG_VST3_COMMON_RIGHT "const auto& mapping = map[busIndex];")
# The wrapper includes the header by this line; a corrected header takes its place beside the wrapper's copy.
set(QG_VST3_COMMON_INCLUDE "#include <juce_audio_processors/format_types/juce_VST3Common.h>")
set(QG_VST3_COMMON_INCLUDE_COPY "#include \"juce_VST3Common.h\"")

# Reads <file> into <text-variable> byte for byte and its SHA-256 into <sha256-variable>.
function(_quellgrade_read_exactly file text_variable sha256_variable)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file} is not there; the VST3 plug-ins cannot be built.")
    endif()
    file(SHA256 "${file}" found_sha256)
    # CMake reads text without its carriage returns. The file ends its lines with CR LF (Debian's) or LF alone; the
    # one whose digest is the file's again is the text byte for byte.
    file(READ "${file}" text)
    string(ASCII 13 cr)
    string(REPLACE "\n" "${cr}\n" text_crlf "${text}")
    string(SHA256 text_crlf_sha256 "${text_crlf}")
    string(SHA256 text_sha256 "${text}")
    if(text_crlf_sha256 STREQUAL found_sha256)
        set(text "${text_crlf}")
    elseif(NOT text_sha256 STREQUAL found_sha256)
        message(FATAL_ERROR "${file} did not read back as it is on disk (its lines end neither all with CR LF nor "
                            "all with LF); a corrected copy of it cannot be made.")
    endif()
    set(${text_variable} "${text}" PARENT_SCOPE)
    set(${sha256_variable} "${found_sha256}" PARENT_SCOPE)
endfunction()

function(_quellgrade_count_text text part count_variable)
    string(REPLACE "${part}" "" without "${text}")
    string(LENGTH "${text}" text_length)
    string(LENGTH "${without}" without_length)
    string(LENGTH "${part}" part_length)
    math(EXPR count "(${text_length} - ${without_length}) / ${part_length}")
    set(${count_variable} ${count} PARENT_SCOPE)
endfunction()

# Writes <copy>, rewritten only when its bytes change, so a new configuration does not rebuild the plug-ins.
function(_quellgrade_write_copy copy text)
    file(WRITE "${copy}.new" "${text}")
    configure_file("${copy}.new" "${copy}" COPYONLY)
endfunction()

# Blanks and line ends of either kind, between the words the checks below look for.
string(ASCII 13 _quellgrade_cr)
set(_quellgrade_ws "[ \t${_quellgrade_cr}\n]*")

# Every erase of a host run loop must take an iterator the wrapper found in the multiset, which erases that one count.
function(_quellgrade_erases_one_each text result_variable)
    set(ws "${_quellgrade_ws}")
    string(REGEX MATCHALL "hostRunLoops${ws}\\.${ws}erase${ws}\\([^)]*\\)" erases "${text}")
    set(${result_variable} FALSE PARENT_SCOPE)
    if(NOT erases)
        return()
    endif()
    foreach(erase IN LISTS erases)
        if(NOT erase MATCHES "\\(${ws}([A-Za-z_][A-Za-z_0-9]*)${ws}\\)$")
            return()
        endif()
        set(iterator "${CMAKE_MATCH_1}")
        if(NOT text MATCHES "[^A-Za-z_0-9]${iterator}${ws}=${ws}hostRunLoops${ws}\\.${ws}find${ws}\\(")
            return()
        endif()
    endforeach()
    set(${result_variable} TRUE PARENT_SCOPE)
endfunction()

# Every bus's channel map must be bound by reference: a copy holds a vector, so it calls the heap in every block.
function(_quellgrade_maps_by_reference text result_variable)
    set(ws "${_quellgrade_ws}")
    string(REGEX MATCHALL "[A-Za-z_0-9:>&]${ws}mapping${ws}=${ws}map${ws}\\[" bindings "${text}")
    set(by_value "${bindings}")
    list(FILTER by_value EXCLUDE REGEX "^&")
    if(bindings AND NOT by_value)
        set(${result_variable} TRUE PARENT_SCOPE)
    else()
        set(${result_variable} FALSE PARENT_SCOPE)
    endif()
endfunction()

# _quellgrade_judge(<file> <text> <faulty> <already-right> <sha256> <expected-sha256> <not-right> <to-check> <outcome-variable>)
#
# A file holding its faulty line exactly once is "corrected"; one without it that already does it rightly is used
# "as-is"; any other stops the configuration, saying what the file does not do and what to check.
function(_quellgrade_judge file text faulty already_right sha256 expected_sha256 not_right to_check outcome_variable)
    _quellgrade_count_text("${text}" "${faulty}" faulty_count)
    if(faulty_count EQUAL 1)
        set(${outcome_variable} corrected PARENT_SCOPE)
    elseif(faulty_count EQUAL 0 AND already_right)
        set(${outcome_variable} as-is PARENT_SCOPE)
    else()
        message(FATAL_ERROR
            "${file} can be neither corrected nor compiled as it is: it holds \"${faulty}\" ${faulty_count} times "
            "(the correction needs it exactly once) and ${not_right} (SHA-256 ${sha256}; the correction was written "
            "against ${expected_sha256}). Check whether ${to_check}, then update or drop the correction in "
            "cmake/CorrectedVst3Wrapper.cmake.")
    endif()
endfunction()

# quellgrade_correct_vst3_wrapper(<wrapper> <header> <copy> <outcome-variable>)
#
# <wrapper> is JUCE's juce_VST3_Wrapper.cpp, <header> the juce_VST3Common.h it includes. Each file is checked for its
# faulty line: one that holds it exactly once is corrected (the wrapper into <copy>, the header into
# juce_VST3Common.h beside <copy>, which the wrapper's copy then includes), one without it that already does it
# rightly (a later JUCE, or a file already corrected) is used as it is, and anything else stops the configuration
# before anything is written: that file has to be looked at again. The outcome is "corrected" when the plug-ins are
# to compile <copy> (either file needed correcting), "as-is" when they compile the wrapper itself.
function(quellgrade_correct_vst3_wrapper wrapper header copy outcome_variable)
    _quellgrade_read_exactly("${wrapper}" wrapper_text wrapper_sha256)
    _quellgrade_read_exactly("${header}" header_text header_sha256)
    get_filename_component(copy_folder "${copy}" DIRECTORY)
    set(header_copy "${copy_folder}/juce_VST3Common.h")

    # The host run loops: one count erased when an editor closes.
    _quellgrade_erases_one_each("${wrapper_text}" erases_one_each)
    _quellgrade_judge("${wrapper}" "${wrapper_text}" "${QG_VST3_WRAPPER_WRONG}" ${erases_one_each}
        ${wrapper_sha256} ${QG_VST3_WRAPPER_SHA256} "does not erase host run loops only through an iterator it found"
        "this wrapper still erases every count of a host run loop when one editor closes (in unregisterHandlerForFrame)"
        wrapper_outcome)

    # The bus mapping: each bus's channel map taken by reference as the block's audio is set up.
    _quellgrade_maps_by_reference("${header_text}" maps_by_reference)
    _quellgrade_judge("${header}" "${header_text}" "${QG_VST3_COMMON_WRONG}" ${maps_by_reference}
        ${header_sha256} ${QG_VST3_COMMON_SHA256} "does not take every bus's channel map by reference"
        "this header still copies a bus's channel map in every block (in ClientBufferMapperData::setUpInputChannels)"
        header_outcome)
    if(header_outcome STREQUAL "corrected")
        _quellgrade_count_text("${wrapper_text}" "${QG_VST3_COMMON_INCLUDE}" include_count)
        if(NOT include_count EQUAL 1)
            message(FATAL_ERROR
                "${wrapper} holds \"${QG_VST3_COMMON_INCLUDE}\" ${include_count} times, so a corrected copy of "
                "${header} cannot take the header's place (the correction needs the line exactly once). Check "
                "whether this wrapper still includes that header, then update the correction in "
                "cmake/CorrectedVst3Wrapper.cmake.")
        endif()
    endif()

    # Every check has passed: now the copies and what was done.
    if(wrapper_outcome STREQUAL "corrected")
        string(REPLACE "${QG_VST3_WRAPPER_WRONG}" "${QG_VST3_WRAPPER_RIGHT}" wrapper_text "${wrapper_text}")
        if(wrapper_sha256 STREQUAL QG_VST3_WRAPPER_SHA256)
            message(STATUS "VST3 wrapper: ${wrapper} erases every count of a host run loop when one editor closes; "
                           "the VST3 plug-ins compile ${copy}, which erases one.")
        else()
            message(WARNING
                "${wrapper} is not the JUCE 7.0.5 wrapper the VST3 wrapper correction was written against (SHA-256 "
                "${wrapper_sha256}, not ${QG_VST3_WRAPPER_SHA256}), but it still holds \"${QG_VST3_WRAPPER_WRONG}\" "
                "once, which erases every count of a host run loop when one editor closes. That line was corrected "
                "to erase one count in ${copy}, which the VST3 plug-ins compile. Check whether this wrapper needs "
                "more (cmake/CorrectedVst3Wrapper.cmake).")
        endif()
    else()
        message(STATUS "VST3 wrapper: ${wrapper} already erases one count of a host run loop when an editor "
                       "closes; that is left as it is.")
    endif()

    if(header_outcome STREQUAL "corrected")
        string(REPLACE "${QG_VST3_COMMON_WRONG}" "${QG_VST3_COMMON_RIGHT}" header_text "${header_text}")
        string(REPLACE "${QG_VST3_COMMON_INCLUDE}" "${QG_VST3_COMMON_INCLUDE_COPY}" wrapper_text "${wrapper_text}")
        _quellgrade_write_copy("${header_copy}" "${header_text}")
        if(header_sha256 STREQUAL QG_VST3_COMMON_SHA256)
            message(STATUS "VST3 wrapper: ${header} copies each bus's channel map in every block, a heap call on "
                           "the audio thread; the VST3 plug-ins compile ${header_copy}, which takes a reference, "
                           "included by ${copy}.")
        else()
            message(WARNING
                "${header} is not the JUCE 7.0.5 header the VST3 wrapper correction was written against (SHA-256 "
                "${header_sha256}, not ${QG_VST3_COMMON_SHA256}), but it still holds \"${QG_VST3_COMMON_WRONG}\" "
                "once, which copies a bus's channel map, a heap call, in every block. That line was corrected to "
                "take a reference in ${header_copy}, which the VST3 plug-ins compile, included by ${copy}; nothing "
                "else of the header was changed. Check whether this header needs more "
                "(cmake/CorrectedVst3Wrapper.cmake).")
        endif()
    else()
        message(STATUS "VST3 wrapper: ${header} already takes each bus's channel map by reference; that is left "
                       "as it is.")
    endif()

    if(wrapper_outcome STREQUAL "as-is" AND header_outcome STREQUAL "as-is")
        message(STATUS "VST3 wrapper: the VST3 plug-ins compile ${wrapper} as it is.")
        set(${outcome_variable} as-is PARENT_SCOPE)
        return()
    endif()
    _quellgrade_write_copy("${copy}" "${wrapper_text}")
    set(${outcome_variable} corrected PARENT_SCOPE)
endfunction()
