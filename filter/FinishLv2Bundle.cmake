# Runs after JUCE has written the LV2 bundle's description: cmake -DBUNDLE=<folder> -DURI=<plug-in URI> -P this.
#
# JUCE 7.0.5 describes every plug-in that is not an instrument as a plain lv2:Plugin, so hosts would not list
# this one among MIDI plug-ins: the manifest names the class. It also writes the maker's e-mail as "<>" when
# none is set, which a reader resolves to the description file itself; the edition has no e-mail to give, so
# that line goes.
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
file(WRITE "${dsp}" "${text}")
