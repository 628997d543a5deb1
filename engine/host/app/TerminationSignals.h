#pragma once

/**
    Turns SIGINT and SIGTERM (Ctrl+C in a terminal, `kill`, a desktop session logging out) into the application's
    own request to quit, the way a closed window quits, so the state is saved first. Left to the default, either
    signal ends the process on the spot and the last changes are lost.

    A signal handler may do next to nothing: it writes one byte into a pipe, and the message loop, which watches
    the pipe's other end, makes the request. Build it on the message thread once the message loop exists.
*/
class TerminationSignals
{
public:
    TerminationSignals();
    ~TerminationSignals();

private:
    int readEnd = -1, writeEnd = -1;

    TerminationSignals (const TerminationSignals&) = delete;
    TerminationSignals& operator= (const TerminationSignals&) = delete;
};
