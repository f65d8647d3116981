#pragma once

// Asks the update server whether a newer release exists and tells the user:
// "OK>" and "MAY_UPDATE_BETA>" show their information only with showResult;
// a newer release and every failure always show. True for "OK>" and
// "MAY_UPDATE_BETA>". The server and its certificate come from section
// "[Update]" of the main settings file (see TUpdateSettings).
bool CheckForUpdate(bool showResult);
