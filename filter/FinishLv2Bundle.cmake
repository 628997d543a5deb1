# Runs after JUCE has written the LV2 bundle's description: cmake -DBUNDLE=<folder> -DURI=<plug-in URI> -P this.
#
# JUCE 7.0.5 describes every plug-in that is not an instrument as a plain lv2:Plugin, so hosts would not list
# this one among MIDI plug-ins: the manifest names the class. It also writes the maker's e-mail as "<>" when
# none is set, which a reader resolves to the description file itself; the edition has no e-mail to give, so
# that line goes. The output port asks for room beside its MIDI for every parameter the wrapper may send.
foreach(var BUNDLE URI)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "FinishLv2Bundle.cmake needs -D${var}=...")
    endif()
endforeach()

set(manifest "${BUNDLE}/manifest.ttl")
set(dsp "${BUNDLE}/dsp.ttl")
file(READ "${manifest}" text)
if(NOT text MATCHES "lv2:MIDIPlugin")
    string(APPEND text "\n<${URI}>\n\ta lv2:MIDIPlugin .\n")
    file(WRITE "${manifest}" "${text}")
endif()

file(READ "${dsp}" text)
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")

# The wrapper asks for event ports of 8,192 bytes and 72 more for each parameter, and writes ahead of a block's MIDI a
# patch:Set of 72 bytes for every parameter changed since the block before other than by the host (the editor's and
# the parameter tree's own writes). The chain keeps a block's MIDI within the whole port less the wrapper's headers
# (OutputRoom), so the output port asks for the parameters' room once more: a block as full as that, beside every
# parameter changed, still fits. Worked out from the input port, which keeps the wrapper's size, so a second run
# changes nothing.
set(sizeAt "rsz:minimumSize ([0-9]+) ;")
if(NOT text MATCHES "a lv2:InputPort , atom:AtomPort ;\n\t\t${sizeAt}")
    message(FATAL_ERROR "FinishLv2Bundle.cmake: no event input port's size in ${dsp}")
endif()
math(EXPR outputSize "${CMAKE_MATCH_1} + (${CMAKE_MATCH_1} - 8192)")
string(REGEX REPLACE "(a lv2:OutputPort , atom:AtomPort ;\n\t\t)${sizeAt}" "\\1rsz:minimumSize ${outputSize} ;"
       text "${text}")
file(WRITE "${dsp}" "${text}")
