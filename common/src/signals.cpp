// Interrupted runs: SIGINT and SIGTERM remove the files this run created and left empty, so that
// an interrupted run does not leave an empty report that blocks the next run (its outputs are
// opened NEW). Files with content are kept: they hold what the run wrote before the signal.
//
// A signal handler can reach only static storage and call only async-signal-safe functions, so
// the open files live in a fixed table of plain slots that the handler walks with fstat and
// unlink; this is the one process-wide table of the framework.
#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cleanup.hpp"
#include "niv/files.hpp"

namespace niv {

namespace {

constexpr int kSlots = 64;
constexpr int kPathMax = 4096;
constexpr int kFree = -1;
constexpr int kFilling = -2;

struct Slot {
    std::atomic<int> fd{kFree};
    bool temporary = false;
    char path[kPathMax] = {};
};

Slot g_slots[kSlots];  // NOLINT: reached from the signal handler

extern "C" void on_stop_signal(int sig) {
    for (Slot& s : g_slots) {
        const int fd = s.fd.load();
        if (fd < 0) continue;
        struct stat st {};
        if (s.temporary || (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0))
            ::unlink(s.path);
    }
    // End with the signal's own status, as if it had not been caught.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

namespace cleanup {

int enrol(int fd, const char* path, bool temporary) {
    const std::size_t n = std::strlen(path);
    if (fd < 0 || n >= static_cast<std::size_t>(kPathMax)) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_slots[i].fd.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_slots[i].path, path, n + 1);
            g_slots[i].temporary = temporary;
            g_slots[i].fd.store(fd);
            return i;
        }
    }
    return -1;
}

void withdraw(int slot) {
    if (slot >= 0 && slot < kSlots) g_slots[slot].fd.store(kFree);
}

}  // namespace cleanup

void install_run_signals() {
    // Beyond a file-size limit a write fails with EFBIG and is reported like a full disk,
    // instead of the process being killed by SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace niv
