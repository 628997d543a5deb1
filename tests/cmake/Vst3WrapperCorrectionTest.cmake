# One case of the VST3 wrapper correction, run in script mode:
#   cmake -DCASE=<case> -DWRAPPER=<Debian's juce_VST3_Wrapper.cpp> -DWORK=<empty folder> -P Vst3WrapperCorrectionTest.cmake
# makes the case's wrapper file from Debian's, runs the correction on it in a cmake of its own (a stop ends that
# process, as it ends a configuration) and checks what it said and wrote.
#
# With -DRUN_CORRECTION=1 -DFIXTURE=<file> -DCOPY=<file> it is that other cmake.

if(RUN_CORRECTION)
    include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Vst3WrapperCorrection.cmake)
    quellgrade_correct_vst3_wrapper("${FIXTURE}" "${COPY}" outcome)
    message("outcome: ${outcome}")
    return()
endif()

foreach(variable CASE WRAPPER WORK)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

set(faulty "{ hostRunLoops.erase (runLoop); }")
string(ASCII 13 cr)

# Debian's text with CR LF line ends, as the file has them; the fixtures are edits of it.
file(READ "${WRAPPER}" text)
string(REPLACE "\n" "${cr}\n" text "${text}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(fixture "${WORK}/VST3/juce_VST3_Wrapper.cpp")
set(copy "${WORK}/copy/VST3/juce_VST3_Wrapper.cpp")

function(replace_once from to)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "Debian's wrapper does not hold \"${from}\"; this case needs another edit.")
    endif()
    string(REPLACE "${from}" "${to}" edited "${text}")
    set(text "${edited}" PARENT_SCOPE)
endfunction()

# Each case: the fixture, and what the correction must do with it (corrected, as-is or stop) and say.
if(CASE STREQUAL "DebianFile")
    configure_file("${WRAPPER}" "${fixture}" COPYONLY)
    set(expected corrected)
    set(said "-- VST3 wrapper: .* erases every count of a host run loop when one editor closes; the VST3 plug-ins compile .*, which erases one")
elseif(CASE STREQUAL "ChangedElsewhere")
    replace_once("This file is part of the JUCE library." "This file is part of the JUCE library, as packaged here.")
    file(WRITE "${fixture}" "${text}")
    set(expected corrected)
    set(said "CMake Warning .* is not the JUCE 7.0.5 wrapper .* That line was corrected to erase one count in ")
elseif(CASE STREQUAL "LineEndsLf")
    string(REPLACE "${cr}\n" "\n" text "${text}")
    file(WRITE "${fixture}" "${text}")
    set(expected corrected)
    set(said "CMake Warning .* That line was corrected to erase one count in ")
elseif(CASE STREQUAL "AlreadyCorrected")
    replace_once("${faulty}"
        "{ if (const auto it = hostRunLoops.find (runLoop); it != hostRunLoops.end()) hostRunLoops.erase (it); }")
    file(WRITE "${fixture}" "${text}")
    set(expected as-is)
    set(said "-- VST3 wrapper: .* already erases one count of a host run loop when an editor closes; the VST3 plug-ins compile it as it is")
elseif(CASE STREQUAL "AlreadyErasesOneOverLines")
    string(CONCAT over_lines "[this, runLoop]${cr}\n"
        "            {${cr}\n"
        "                const auto found = hostRunLoops.find (runLoop);${cr}\n"
        "${cr}\n"
        "                if (found != hostRunLoops.end())${cr}\n"
        "                    hostRunLoops.erase (found);${cr}\n"
        "            }")
    replace_once("[this, runLoop] ${faulty}" "${over_lines}")
    file(WRITE "${fixture}" "${text}")
    set(expected as-is)
    set(said "-- VST3 wrapper: .* already erases one count")
elseif(CASE STREQUAL "FaultyLineTwice")
    set(line "            refreshAttachedEventLoop ([this, runLoop] ${faulty});${cr}\n")
    replace_once("${line}" "${line}${line}")
    file(WRITE "${fixture}" "${text}")
    set(expected stop)
elseif(CASE STREQUAL "ErasesByValueOtherwise")
    replace_once("${faulty}" "{ hostRunLoops.erase(runLoop); }")
    file(WRITE "${fixture}" "${text}")
    set(expected stop)
elseif(CASE STREQUAL "NoRunLoopsErased")
    replace_once("${faulty}" "{ hostRunLoops.clear(); }")
    file(WRITE "${fixture}" "${text}")
    set(expected stop)
else()
    message(FATAL_ERROR "Unknown case ${CASE}")
endif()
if(NOT CASE STREQUAL "DebianFile")
    file(SHA256 "${WRAPPER}" debian_sha256)
    file(SHA256 "${fixture}" fixture_sha256)
    if(fixture_sha256 STREQUAL debian_sha256)
        message(FATAL_ERROR "The fixture of ${CASE} is Debian's file itself.")
    endif()
endif()

execute_process(
    COMMAND "${CMAKE_COMMAND}" -DRUN_CORRECTION=1 "-DFIXTURE=${fixture}" "-DCOPY=${copy}" -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
# CMake wraps and indents what it reports.
string(REGEX REPLACE "[ \n]+" " " said_flat "${output}")

if(expected STREQUAL "stop")
    if(result EQUAL 0)
        message(FATAL_ERROR "${CASE}: the correction went on with a wrapper it must stop at.")
    endif()
    if(NOT said_flat MATCHES "CMake Error .* Check whether this wrapper still erases every count of a host run loop when one editor closes")
        message(FATAL_ERROR "${CASE}: the configuration stopped without saying why.")
    endif()
    if(EXISTS "${copy}")
        message(FATAL_ERROR "${CASE}: a copy was written although the correction stopped.")
    endif()
    return()
endif()

if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CASE}: the correction stopped; expected ${expected}.")
endif()
if(NOT said_flat MATCHES "outcome: ${expected}")
    message(FATAL_ERROR "${CASE}: expected the outcome ${expected}.")
endif()
if(NOT said_flat MATCHES "${said}")
    message(FATAL_ERROR "${CASE}: the configuration did not say what it did (expected: ${said}).")
endif()
if(expected STREQUAL "as-is")
    if(EXISTS "${copy}")
        message(FATAL_ERROR "${CASE}: a copy was written although the wrapper is used as it is.")
    endif()
    return()
endif()

# The copy is the fixture byte for byte (line ends included) but for the one faulty line.
file(READ "${fixture}" fixture_hex HEX)
file(READ "${copy}" copy_hex HEX)
string(HEX "${faulty}" faulty_hex)
string(HEX "{ if (const auto it = hostRunLoops.find (runLoop); it != hostRunLoops.end()) hostRunLoops.erase (it); }"
       corrected_hex)
string(REPLACE "${corrected_hex}" "${faulty_hex}" copy_undone_hex "${copy_hex}")
if(copy_hex STREQUAL fixture_hex OR NOT copy_undone_hex STREQUAL fixture_hex)
    message(FATAL_ERROR "${CASE}: the copy is not the wrapper with its one faulty line corrected.")
endif()
