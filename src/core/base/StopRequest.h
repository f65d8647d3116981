#pragma once

// A request to stop the running hardware operation at the next block (a
// signal such as SIGINT or SIGTERM to the command-line tool). Block
// transfers look at it before each block and fail once it is set, so that
// the flow on top ends the way it ends a cut link: with the state the ESC is
// left in. Setting it is async-signal-safe.
void RequestStop(int signal);
// The signal that asked to stop (0: none).
int StopRequested();
// Forgets the request (tests, a new operation).
void ClearStopRequest();
