# The check and the correction of JUCE's VST3 wrapper (see CorrectedVst3Wrapper.cmake for why), apart from the
# targets so that it also runs in script mode (cmake -P) on any wrapper file.

# Debian's juce-modules-source-data 7.0.5+ds-1.
set(QG_VST3_WRAPPER_SHA256 394b2e7f715833b8400e08b500cc1ccaf41dc1e780ab72c00e100a2c18fb4fc9)
set(QG_VST3_WRAPPER_WRONG "{ hostRunLoops.erase (runLoop); }")
set(QG_VST3_WRAPPER_RIGHT
    "{ if (const auto it = hostRunLoops.find (runLoop); it != hostRunLoops.end()) hostRunLoops.erase (it); }")

# quellgrade_correct_vst3_wrapper(<wrapper> <copy> <outcome-variable>)
function(quellgrade_correct_vst3_wrapper wrapper copy outcome_variable)
    if(NOT EXISTS "${wrapper}")
        message(FATAL_ERROR "JUCE's VST3 wrapper is not at ${wrapper}; the VST3 plug-ins cannot be built "
                            "with their corrected copy of it.")
    endif()
    file(SHA256 "${wrapper}" found_sha256)
    if(NOT found_sha256 STREQUAL QG_VST3_WRAPPER_SHA256)
        message(FATAL_ERROR
            "${wrapper} is not the JUCE 7.0.5 wrapper that cmake/CorrectedVst3Wrapper.cmake corrects "
            "(SHA-256 ${found_sha256}, expected ${QG_VST3_WRAPPER_SHA256}). Check whether this "
            "wrapper still erases every count of a host run loop when one editor closes "
            "(\"${QG_VST3_WRAPPER_WRONG}\" in unregisterHandlerForFrame), then update or drop the correction.")
    endif()
    file(READ "${wrapper}" text)
    string(ASCII 13 cr)
    string(REPLACE "\n" "${cr}\n" text "${text}")
    string(SHA256 text_sha256 "${text}")
    if(NOT text_sha256 STREQUAL QG_VST3_WRAPPER_SHA256)
        message(FATAL_ERROR "${wrapper} did not read back as it is on disk; its corrected copy cannot be made.")
    endif()
    string(REPLACE "${QG_VST3_WRAPPER_WRONG}" "${QG_VST3_WRAPPER_RIGHT}" corrected "${text}")
    if(corrected STREQUAL text)
        message(FATAL_ERROR "The VST3 wrapper correction found nothing to correct in ${wrapper}.")
    endif()
    file(WRITE "${copy}.new" "${corrected}")
    configure_file("${copy}.new" "${copy}" COPYONLY)
    set(${outcome_variable} corrected PARENT_SCOPE)
endfunction()
