#pragma once
// A pass-through SQLite VFS that reports every write, sync, truncation and deletion to
// platform::crash_io, so the kill tests can end the test host at any database I/O.
// Installed as the default VFS by kestrova-e2e-host only, and only when crash points are on.
namespace kestrova::db {

// Wraps the current default VFS and makes the wrapper the default. Call before the first open.
void install_crash_vfs();

}  // namespace kestrova::db
