# The check and the correction of JUCE's VST3 wrapper (see CorrectedVst3Wrapper.cmake for why), apart from the
# targets so that it also runs in script mode (cmake -P) on any wrapper file.

# Debian's juce-modules-source-data 7.0.5+ds-1, the file the correction was written against.
set(QG_VST3_WRAPPER_SHA256 394b2e7f715833b8400e08b500cc1ccaf41dc1e780ab72c00e100a2c18fb4fc9)
set(QG_VST3_WRAPPER_WRONG "{ hostRunLoops.erase (runLoop); }")
set(QG_VST3_WRAPPER_RIGHT
    "{ if (const auto it = hostRunLoops.find (runLoop); it != hostRunLoops.end()) hostRunLoops.erase (it); }")

# quellgrade_correct_vst3_wrapper(<wrapper> <copy> <outcome-variable>)
#
# A wrapper holding the faulty line exactly once is corrected into <copy> (rewritten only when its bytes change, so
# a new configuration does not rebuild the plug-ins) and the outcome is "corrected". A wrapper without it that
# erases host run loops only through an iterator it found (a later JUCE, or a file already corrected) is left as it
# is, nothing is written, and the outcome is "as-is". Anything else stops the configuration: the wrapper has to be
# looked at again.
function(quellgrade_correct_vst3_wrapper wrapper copy outcome_variable)
    if(NOT EXISTS "${wrapper}")
        message(FATAL_ERROR "JUCE's VST3 wrapper is not at ${wrapper}; the VST3 plug-ins cannot be built.")
    endif()
    file(SHA256 "${wrapper}" found_sha256)
    # CMake reads text without its carriage returns. The file ends its lines with CR LF (Debian's) or LF alone; the
    # one whose digest is the file's again is the text byte for byte.
    file(READ "${wrapper}" text)
    string(ASCII 13 cr)
    string(REPLACE "\n" "${cr}\n" text_crlf "${text}")
    string(SHA256 text_crlf_sha256 "${text_crlf}")
    string(SHA256 text_sha256 "${text}")
    if(text_crlf_sha256 STREQUAL found_sha256)
        set(text "${text_crlf}")
    elseif(NOT text_sha256 STREQUAL found_sha256)
        message(FATAL_ERROR "${wrapper} did not read back as it is on disk (its lines end neither all with CR LF nor "
                            "all with LF); a corrected copy of it cannot be made.")
    endif()

    string(REPLACE "${QG_VST3_WRAPPER_WRONG}" "" without_wrong "${text}")
    string(LENGTH "${text}" text_length)
    string(LENGTH "${without_wrong}" without_wrong_length)
    string(LENGTH "${QG_VST3_WRAPPER_WRONG}" wrong_length)
    math(EXPR wrong_count "(${text_length} - ${without_wrong_length}) / ${wrong_length}")

    if(wrong_count EQUAL 1)
        string(REPLACE "${QG_VST3_WRAPPER_WRONG}" "${QG_VST3_WRAPPER_RIGHT}" corrected "${text}")
        file(WRITE "${copy}.new" "${corrected}")
        configure_file("${copy}.new" "${copy}" COPYONLY)
        if(found_sha256 STREQUAL QG_VST3_WRAPPER_SHA256)
            message(STATUS "VST3 wrapper: ${wrapper} erases every count of a host run loop when one editor closes; "
                           "the VST3 plug-ins compile ${copy}, which erases one.")
        else()
            message(WARNING
                "${wrapper} is not the JUCE 7.0.5 wrapper the VST3 wrapper correction was written against (SHA-256 "
                "${found_sha256}, not ${QG_VST3_WRAPPER_SHA256}), but it still holds \"${QG_VST3_WRAPPER_WRONG}\" "
                "once, which erases every count of a host run loop when one editor closes. That line was corrected "
                "to erase one count in ${copy}, which the VST3 plug-ins compile; nothing else of the file was "
                "changed. Check whether this wrapper needs more (cmake/CorrectedVst3Wrapper.cmake).")
        endif()
        set(${outcome_variable} corrected PARENT_SCOPE)
        return()
    endif()

    # Every erase must take an iterator the wrapper found in the multiset, which erases that one count.
    set(ws "[ \t${cr}\n]*")
    string(REGEX MATCHALL "hostRunLoops${ws}\\.${ws}erase${ws}\\([^)]*\\)" erases "${text}")
    set(erases_one_each FALSE)
    if(wrong_count EQUAL 0 AND erases)
        set(erases_one_each TRUE)
        foreach(erase IN LISTS erases)
            if(NOT erase MATCHES "\\(${ws}([A-Za-z_][A-Za-z_0-9]*)${ws}\\)$")
                set(erases_one_each FALSE)
                break()
            endif()
            set(iterator "${CMAKE_MATCH_1}")
            if(NOT text MATCHES "[^A-Za-z_0-9]${iterator}${ws}=${ws}hostRunLoops${ws}\\.${ws}find${ws}\\(")
                set(erases_one_each FALSE)
                break()
            endif()
        endforeach()
    endif()
    if(erases_one_each)
        message(STATUS "VST3 wrapper: ${wrapper} already erases one count of a host run loop when an editor "
                       "closes; the VST3 plug-ins compile it as it is.")
        set(${outcome_variable} as-is PARENT_SCOPE)
        return()
    endif()

    message(FATAL_ERROR
        "${wrapper} can be neither corrected nor compiled as it is: it holds \"${QG_VST3_WRAPPER_WRONG}\" "
        "${wrong_count} times (the correction needs it exactly once) and does not erase host run loops only through "
        "an iterator it found (SHA-256 ${found_sha256}; the correction was written against "
        "${QG_VST3_WRAPPER_SHA256}). Check whether this wrapper still erases every count of a host run loop when "
        "one editor closes (in unregisterHandlerForFrame), then update or drop the correction in "
        "cmake/CorrectedVst3Wrapper.cmake.")
endfunction()
