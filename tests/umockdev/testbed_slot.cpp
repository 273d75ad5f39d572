#include "tests/umockdev/testbed_slot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace {

// Shared by every user of the machine, as the updater's lock folder is; the
// same few files are used again by every run, so nothing piles up.
constexpr const char* SLOT_FILE_PREFIX = "/tmp/orvik-testbed-slot-";

// Opens an existing file without O_CREAT first: in a sticky /tmp the kernel
// may refuse O_CREAT on another user's file.
int OpenSlotFile(const std::string& strPath) {
    constexpr int OPEN_FLAGS = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int nFd = ::open(strPath.c_str(), OPEN_FLAGS);
    if (nFd < 0 && errno == ENOENT) {
        nFd = ::open(strPath.c_str(), OPEN_FLAGS | O_CREAT, 0666);
        if (nFd >= 0) {
            ::fchmod(nFd, 0666);
        }
    }
    return nFd;
}

} // namespace

CTestbedSlot::CTestbedSlot() {
    for (int nNumber = 0; nNumber < TESTBED_SLOTS; ++nNumber) {
        const int nFd = OpenSlotFile(SLOT_FILE_PREFIX + std::to_string(nNumber) + ".lock");
        if (nFd < 0) {
            continue;
        }
        // Each open is a holder of its own: two testbeds of one process get
        // two numbers too. The lock goes with the process, however it ends.
        if (::flock(nFd, LOCK_EX | LOCK_NB) == 0) {
            m_nNumber = nNumber;
            m_nFd = nFd;
            return;
        }
        ::close(nFd);
    }
    throw std::runtime_error("every testbed number is taken");
}

CTestbedSlot::~CTestbedSlot() {
    ::close(m_nFd);
}
