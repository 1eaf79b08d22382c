// The table of files that an interrupted run removes (see install_run_signals).
#pragma once

namespace niv::cleanup {

// Enters an open file: a temporary is removed whatever it holds, any other file only when it
// holds nothing. Returns the entry, or -1 when the table is full (the file is then not removed).
int enrol(int fd, const char* path, bool temporary);
// Takes an entry out of the table (before its file is closed). -1 does nothing.
void withdraw(int slot);

}  // namespace niv::cleanup
