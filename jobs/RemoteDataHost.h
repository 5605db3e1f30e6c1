// Switching the remote-data mode on: after the catalogue has opened, the module named by the
// machine setting "RemoteData" "Module" is loaded and, when it accepts the jobs database, bound
// to the remote-data slots (jobs/RemoteData.h). Closing the catalogue unloads it.
#pragma once
#include <QString>

// Loads and binds the module; true when the mode is on. An empty "Module" leaves the mode off
// silently; a module that cannot be loaded, or lacks an entry point, is reported with 60704; a
// module that refuses the database has shown its own message. Any module loaded before is
// unloaded first.
bool InstallRemoteData();
// Switches the mode off (ResetRemoteData) and unloads the module.
void UninstallRemoteData();
// The file of the bound module; empty when the mode is off.
QString RemoteDataModulePath();
