# Checks, in script mode, what display every test of a build tree is given:
#   cmake -DCTEST=<ctest> -DBUILD=<build tree> -DWITH_OWN_DISPLAY=<tests/with-own-display> -DNO_DISPLAY=<VAR=value>
#         -P TestDisplaysCheck.cmake
# A test either runs under an X server it starts itself or is told a display name no server can have, whatever
# DISPLAY the caller of ctest has: otherwise it reaches the caller's server (a desktop, another program's Xvfb, or
# whatever answers on ":0"), and when that server goes away the class library ends the test with it.

foreach(variable CTEST BUILD WITH_OWN_DISPLAY NO_DISPLAY)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

# The display part of a name holds no number, so no server listens there.
if(NOT NO_DISPLAY MATCHES "^DISPLAY=:[^0-9]")
    message(FATAL_ERROR "\"${NO_DISPLAY}\" may name a display a server has")
endif()

execute_process(COMMAND ${CTEST} --show-only=json-v1 WORKING_DIRECTORY ${BUILD}
                OUTPUT_VARIABLE json RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ctest could not list the tests of ${BUILD}")
endif()

string(JSON tests GET "${json}" tests)
string(JSON count LENGTH "${tests}")
set(ownServer 0)
set(noServer 0)
set(faults "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    # Each test is read out of the whole listing once: every lookup in the listing reads it all again.
    string(JSON test GET "${tests}" ${i})
    string(JSON name GET "${test}" name)
    # A test binary not built yet is listed under a stand-in that runs nothing.
    if(name MATCHES "_NOT_BUILT$")
        continue()
    endif()

    string(JSON program GET "${test}" command 0)
    if(program STREQUAL WITH_OWN_DISPLAY)
        math(EXPR ownServer "${ownServer} + 1")
        continue()
    endif()

    set(displays "")
    string(JSON propertyCount ERROR_VARIABLE noProperties LENGTH "${test}" properties)
    if(noProperties)
        set(propertyCount 0)
    endif()
    if(propertyCount GREATER 0)
        math(EXPR lastProperty "${propertyCount} - 1")
        foreach(p RANGE ${lastProperty})
            string(JSON property GET "${test}" properties ${p} name)
            if(property STREQUAL "ENVIRONMENT")
                string(JSON valueCount LENGTH "${test}" properties ${p} value)
                math(EXPR lastValue "${valueCount} - 1")
                foreach(v RANGE ${lastValue})
                    string(JSON value GET "${test}" properties ${p} value ${v})
                    if(value MATCHES "^DISPLAY=")
                        list(APPEND displays "${value}")
                    endif()
                endforeach()
            endif()
        endforeach()
    endif()

    if(displays STREQUAL NO_DISPLAY)
        math(EXPR noServer "${noServer} + 1")
    else()
        list(APPEND faults "${name} (${displays})")
    endif()
endforeach()

if(faults)
    list(LENGTH faults faultCount)
    list(JOIN faults "\n  " listed)
    message(FATAL_ERROR "${faultCount} tests may reach a display server they did not start:\n  ${listed}")
endif()
# Neither kind missing: a listing that lost either would pass the check above without showing anything.
if(ownServer EQUAL 0 OR noServer EQUAL 0)
    message(FATAL_ERROR "${ownServer} tests with a server of their own and ${noServer} without a display: expected both")
endif()
message("${ownServer} tests with a server of their own, ${noServer} without a display")
