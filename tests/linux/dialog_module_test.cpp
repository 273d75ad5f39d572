// Finding, checking and loading the dialog module.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/resource.h"
#include "hosts/linux/dialog_module.h"
#include "hosts/linux/dialog_module_abi.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

// The system font library that the dialog's toolkit loads keeps a few
// allocations to the end; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

struct CANDIDATES_CASE {
    const char* pszProgram;
    const char* pszInstalledDir;
    std::vector<std::string> expected;
};

TEST(DialogModule, IsLookedForBesideTheProgramThenInTheInstalledFolderOnly) {
    const CANDIDATES_CASE cases[] = {
        {"/opt/orvik/bin/orvik-update",
         "../lib/orvik-update",
         {"/opt/orvik/bin/orvik-update-qt.so", "/opt/orvik/lib/orvik-update/orvik-update-qt.so"}},
        {"/usr/bin/orvik-update",
         "../lib/x86_64-linux-gnu/orvik-update",
         {"/usr/bin/orvik-update-qt.so",
          "/usr/lib/x86_64-linux-gnu/orvik-update/orvik-update-qt.so"}},
        // The installed folder is the program's own: looked at once.
        {"/usr/bin/orvik-update", ".", {"/usr/bin/orvik-update-qt.so"}},
        {"/usr/bin/orvik-update", "", {"/usr/bin/orvik-update-qt.so"}},
        // Without the program's own absolute path, nowhere: never the
        // working directory.
        {"", "../lib/orvik-update", {}},
        {"orvik-update", "../lib/orvik-update", {}},
        {"build/orvik-update", "../lib/orvik-update", {}},
    };
    for (const CANDIDATES_CASE& c : cases) {
        EXPECT_EQ(DialogModuleCandidates(c.pszProgram, c.pszInstalledDir), c.expected)
            << c.pszProgram << " with " << c.pszInstalledDir;
    }
}

void CopyModule(const std::string& strTo, fs::perms mode) {
    fs::copy_file(ORVIK_DIALOG_MODULE, strTo, fs::copy_options::overwrite_existing);
    fs::permissions(strTo, mode);
}

struct LOAD_CASE {
    const char* pszName;
    // Lays out the folder; returns the candidates to load from.
    std::vector<std::string> (*pfnSetUp)(const CTempFolder& folder);
    bool bLoads;
    const char* pszErrorHas;
};

const fs::perms MODULE_MODE = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;

std::vector<std::string> InFolder(const CTempFolder& folder, const char* pszSub) {
    const std::string strDir = folder.Path(pszSub);
    fs::create_directories(strDir);
    // Whatever the umask: a folder its group can write to is refused.
    fs::permissions(strDir, MODULE_MODE);
    return {strDir + "/" + DIALOG_MODULE_FILE_NAME};
}

const LOAD_CASE LOAD_CASES[] = {
    {"the module beside the program",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         CopyModule(candidates[0], MODULE_MODE);
         return candidates;
     },
     true, ""},
    {"the installed module when none is beside the program",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         const std::string strInstalled = InFolder(folder, "lib")[0];
         CopyModule(strInstalled, MODULE_MODE);
         candidates.push_back(strInstalled);
         return candidates;
     },
     true, ""},
    {"no module anywhere", [](const CTempFolder& folder) { return InFolder(folder, "bin"); }, false,
     "no orvik-update-qt.so beside the program"},
    {"a module that any user can change",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         CopyModule(candidates[0], MODULE_MODE | fs::perms::others_write);
         return candidates;
     },
     false, "can be changed by any user"},
    // A refused module is not passed over for the next place.
    {"a refused module beside the program, a sound one installed",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         CopyModule(candidates[0], MODULE_MODE | fs::perms::others_write);
         const std::string strInstalled = InFolder(folder, "lib")[0];
         CopyModule(strInstalled, MODULE_MODE);
         candidates.push_back(strInstalled);
         return candidates;
     },
     false, "can be changed by any user"},
    {"a module that its group can change",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         CopyModule(candidates[0], MODULE_MODE | fs::perms::group_write);
         return candidates;
     },
     false, "can be changed by the users of its group"},
    {"a module in a folder that any user can change",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "open");
         CopyModule(candidates[0], MODULE_MODE);
         fs::permissions(folder.Path("open"), fs::perms::all);
         return candidates;
     },
     false, "is in a folder that any user can change"},
    // A sticky folder (as /tmp) lets no one replace another user's file.
    {"a module in a sticky folder that any user can write to",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "sticky");
         CopyModule(candidates[0], MODULE_MODE);
         fs::permissions(folder.Path("sticky"), fs::perms::all | fs::perms::sticky_bit);
         return candidates;
     },
     true, ""},
    {"a module in a folder that its group can change",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "group");
         CopyModule(candidates[0], MODULE_MODE);
         fs::permissions(folder.Path("group"), MODULE_MODE | fs::perms::group_write);
         return candidates;
     },
     false, "is in a folder that the users of its group can change"},
    // The sticky bit keeps the group's users from replacing the file too.
    {"a module in a sticky folder that its group can write to",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "group");
         CopyModule(candidates[0], MODULE_MODE);
         fs::permissions(folder.Path("group"),
                         MODULE_MODE | fs::perms::group_write | fs::perms::sticky_bit);
         return candidates;
     },
     true, ""},
    {"a link to a module in a folder that any user can change",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         const std::string strTarget = InFolder(folder, "open")[0];
         CopyModule(strTarget, MODULE_MODE);
         fs::permissions(folder.Path("open"), fs::perms::all);
         fs::create_symlink(strTarget, candidates[0]);
         return candidates;
     },
     false, "is in a folder that any user can change"},
    {"a folder in the module's place",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         fs::create_directory(candidates[0]);
         return candidates;
     },
     false, "is not a regular file"},
    // Opening a FIFO for reading would wait for a writer for ever.
    {"a FIFO in the module's place",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         ::mkfifo(candidates[0].c_str(), 0755);
         return candidates;
     },
     false, "is not a regular file"},
    {"a file that is not a module",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         std::ofstream(candidates[0]) << "\n";
         return candidates;
     },
     false, "orvik-update-qt.so: "},
    {"a module without the dialog's entry",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         fs::copy_file(ORVIK_MODULE_WITHOUT_ENTRY, candidates[0]);
         return candidates;
     },
     false, "is not the update dialog module"},
    {"a module of another version",
     [](const CTempFolder& folder) {
         auto candidates = InFolder(folder, "bin");
         fs::copy_file(ORVIK_MODULE_OTHER_VERSION, candidates[0]);
         return candidates;
     },
     false, "gives no dialog (is it from another version of orvik-update?)"},
};

// Lets a load that waits on a FIFO among the candidates go on after a bound:
// it opens each such FIFO for writing, so the test fails instead of hanging.
class CHangGuard {
public:
    explicit CHangGuard(const std::vector<std::string>& candidates)
        : m_candidates(candidates), m_thread([this] { Watch(); }) {}
    ~CHangGuard() { Release(); }
    // Ends the watch; true when the load had to be let go.
    bool Release() {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bDone = true;
            }
            m_done.notify_one();
            m_thread.join();
        }
        for (int nFd : m_writers) {
            ::close(nFd);
        }
        m_writers.clear();
        return m_bHung;
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_done.wait_for(lock, std::chrono::seconds(10), [this] { return m_bDone; })) {
            return;
        }
        m_bHung = true;
        for (const std::string& strPath : m_candidates) {
            if (fs::is_fifo(strPath)) {
                const int nFd = ::open(strPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (nFd >= 0) {
                    m_writers.push_back(nFd);
                }
            }
        }
    }

    std::vector<std::string> m_candidates;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    bool m_bHung = false;
    std::vector<int> m_writers;
    std::thread m_thread;
};

TEST(DialogModule, IsLoadedOnlyWhenItCannotHaveBeenPlanted) {
    for (const LOAD_CASE& c : LOAD_CASES) {
        SCOPED_TRACE(c.pszName);
        CTempFolder folder;
        ASSERT_TRUE(folder.Ok());
        const std::vector<std::string> candidates = c.pfnSetUp(folder);
        std::string strError;
        CHangGuard guard(candidates);
        std::unique_ptr<CDialogBackend> pBackend = LoadDialogModule(candidates, &strError);
        EXPECT_FALSE(guard.Release()) << "the load waited until the guard let it go";
        EXPECT_EQ(pBackend != nullptr, c.bLoads) << strError;
        if (c.bLoads) {
            EXPECT_EQ(strError, "");
        } else {
            EXPECT_NE(strError.find(c.pszErrorHas), std::string::npos) << strError;
            // The file, not the descriptor it was loaded through.
            EXPECT_EQ(strError.find("/proc/self/fd"), std::string::npos) << strError;
        }
        // Let the scratch folders be removed.
        for (const char* pszSub : {"open", "sticky", "group"}) {
            std::error_code error;
            fs::permissions(folder.Path(pszSub), fs::perms::owner_all, error);
        }
    }
}

TEST(DialogModule, FromAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    struct stat program {};
    ASSERT_EQ(::stat("/proc/self/exe", &program), 0);
    const uid_t nOther = program.st_uid == 65534 ? 65533 : 65534;
    // The module itself, then the folder it is in, given to that user.
    for (const bool bFolder : {false, true}) {
        SCOPED_TRACE(bFolder ? "folder" : "file");
        CTempFolder folder;
        ASSERT_TRUE(folder.Ok());
        const std::vector<std::string> candidates = InFolder(folder, "bin");
        CopyModule(candidates[0], MODULE_MODE);
        const std::string strGiven = bFolder ? folder.Path("bin") : candidates[0];
        ASSERT_EQ(::chown(strGiven.c_str(), nOther, static_cast<gid_t>(-1)), 0);
        std::string strError;
        EXPECT_EQ(LoadDialogModule(candidates, &strError), nullptr);
        const char* pszWant =
            bFolder ? "is in a folder of another user" : "belongs to another user";
        EXPECT_NE(strError.find(pszWant), std::string::npos) << strError;
    }
}

// What a program without its dialog says: /s always; the package that holds
// the dialog when the program is a package's, whose dialog is split off.
TEST(DialogModule, LoadFailureSaysHowToGetTheDialog) {
    EXPECT_EQ(DialogLoadFailedText("no orvik-update-qt.so beside the program", nullptr),
              "The update dialog cannot be loaded: no orvik-update-qt.so beside the program; "
              "use /s to update from the command line.\n");
    EXPECT_EQ(DialogLoadFailedText("no orvik-update-qt.so beside the program or in "
                                   "/usr/lib/orvik-update",
                                   "orvik-update"),
              "The update dialog cannot be loaded: no orvik-update-qt.so beside the program or "
              "in /usr/lib/orvik-update; install the package orvik-update-gui for it, or use /s "
              "to update from the command line.\n");
}

TEST(DialogModule, GivesNoBackendToAnotherVersion) {
    void* pModule = ::dlopen(ORVIK_DIALOG_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pModule, nullptr) << ::dlerror();
    auto pfnCreate =
        reinterpret_cast<PFN_CREATE_DIALOG_BACKEND>(::dlsym(pModule, DIALOG_MODULE_ENTRY));
    ASSERT_NE(pfnCreate, nullptr);
    EXPECT_EQ(pfnCreate(DIALOG_MODULE_VERSION + 1), nullptr);
    std::unique_ptr<CDialogBackend> pBackend(pfnCreate(DIALOG_MODULE_VERSION));
    EXPECT_NE(pBackend, nullptr);
}

// Ends the dialog from OnInitDialog with a result of its own.
class CEndingClient : public CDialogClient {
public:
    void AttachSite(CDialogSite* pSite) override { m_pSite = pSite; }
    bool OnInitDialog() override {
        m_bInitialised = true;
        m_pSite->SetItemText(IDC_ACTION_STATUS, L"shown by the module");
        m_pSite->EndDialog(4242);
        return true;
    }
    void OnCommand(int nId) override { (void)nId; }
    void OnTimer(std::uintptr_t nTimerId) override { (void)nTimerId; }
    bool m_bInitialised = false;

private:
    CDialogSite* m_pSite = nullptr;
};

// The program's own backend loads the module beside this test program (the
// build puts a copy there) and runs the update dialog from it.
TEST(DialogModule, RunsTheUpdateDialogOnceLoaded) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::unique_ptr<CDialogBackend> pBackend = CreateModuleDialogBackend();
    ASSERT_NE(pBackend, nullptr);
    CEndingClient client;
    EXPECT_EQ(pBackend->RunModal(IDD_UPDATE, client), 4242);
    EXPECT_TRUE(client.m_bInitialised);
    // An unknown template: no dialog, from the same loaded module.
    CEndingClient other;
    EXPECT_EQ(pBackend->RunModal(IDD_UPDATE + 1000, other), -1);
    EXPECT_FALSE(other.m_bInitialised);
}

} // namespace
