#pragma once

class TfrmOndrelSuiteMain;

// The main window's music callback: the setup page's music group opens the
// editor on the controller's music working copies.
void InstallMusicEditor(TfrmOndrelSuiteMain& window);
