#include "hosts/linux/dialog_module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "hosts/linux/dialog_module_abi.h"
#include "hosts/linux/package_name.h"
#include "hosts/linux/posix_runtime.h"

namespace {

// A descriptor closed when it goes out of scope.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int nFd) : m_nFd(nFd) {}
    ~CFileDescriptor() {
        if (m_nFd >= 0) {
            ::close(m_nFd);
        }
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_nFd; }
    void Keep() { m_nFd = -1; }

private:
    int m_nFd;
};

// Who may have put the module there: root, the user running the program, or
// the owner of the program file, who can change the program itself and so
// gains nothing by planting a module.
bool OwnerTrusted(uid_t nOwner) {
    if (nOwner == 0 || nOwner == ::geteuid()) {
        return true;
    }
    struct stat program {};
    return ::stat("/proc/self/exe", &program) == 0 && nOwner == program.st_uid;
}

// Why the open module file cannot be trusted, or empty.
std::string RefusalOf(int nFd, const std::string& strPath) {
    struct stat file {};
    if (::fstat(nFd, &file) != 0) {
        return strPath + ": " + std::strerror(errno);
    }
    if (!S_ISREG(file.st_mode)) {
        return strPath + " is not a regular file";
    }
    if (!OwnerTrusted(file.st_uid)) {
        return strPath + " belongs to another user";
    }
    if ((file.st_mode & S_IWOTH) != 0) {
        return strPath + " can be changed by any user";
    }
    if ((file.st_mode & S_IWGRP) != 0) {
        return strPath + " can be changed by the users of its group";
    }
    // The folder of the file itself, wherever a link led.
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(strPath, error).parent_path();
    struct stat dir {};
    if (error || ::stat(folder.c_str(), &dir) != 0) {
        return strPath + ": its folder cannot be checked";
    }
    // Whoever owns the folder can replace the file in it.
    if (!OwnerTrusted(dir.st_uid)) {
        return strPath + " is in a folder of another user";
    }
    // In a sticky folder (as /tmp) only the owners of a file and of the
    // folder may rename or remove it, so the others who may write to the
    // folder cannot replace the module.
    if ((dir.st_mode & S_ISVTX) == 0) {
        if ((dir.st_mode & S_IWOTH) != 0) {
            return strPath + " is in a folder that any user can change";
        }
        if ((dir.st_mode & S_IWGRP) != 0) {
            return strPath + " is in a folder that the users of its group can change";
        }
    }
    return std::string();
}

class CModuleDialogBackend : public CDialogBackend {
public:
    int RunModal(int nTemplateId, CDialogClient& client) override {
        if (!m_pBackend) {
            std::string strError;
            m_pBackend = LoadDialogModule(
                DialogModuleCandidates(ProgramFilePath(), ORVIK_DIALOG_MODULE_INSTALLED_DIR),
                &strError);
            if (!m_pBackend) {
                std::fputs(DialogLoadFailedText(strError, PACKAGE_NAME).c_str(), stderr);
                std::fflush(stderr);
                return -1;
            }
        }
        return m_pBackend->RunModal(nTemplateId, client);
    }

private:
    std::unique_ptr<CDialogBackend> m_pBackend;
};

} // namespace

std::vector<std::string> DialogModuleCandidates(const std::string& strProgramPath,
                                                const std::string& strInstalledDir) {
    std::vector<std::string> candidates;
    if (strProgramPath.empty() || strProgramPath.front() != '/') {
        return candidates;
    }
    const std::filesystem::path folder = std::filesystem::path(strProgramPath).parent_path();
    candidates.push_back((folder / DIALOG_MODULE_FILE_NAME).string());
    if (!strInstalledDir.empty()) {
        const std::filesystem::path installed =
            (folder / strInstalledDir / DIALOG_MODULE_FILE_NAME).lexically_normal();
        if (installed.string() != candidates.front()) {
            candidates.push_back(installed.string());
        }
    }
    return candidates;
}

std::unique_ptr<CDialogBackend> LoadDialogModule(const std::vector<std::string>& candidates,
                                                 std::string* pstrError) {
    for (const std::string& strPath : candidates) {
        // Without blocking: a FIFO in the module's place would wait for a
        // writer; opened, it is refused as not a regular file.
        CFileDescriptor file(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (file.Get() < 0) {
            if (errno == ENOENT) {
                continue;
            }
            *pstrError = strPath + ": " + std::strerror(errno);
            return nullptr;
        }
        *pstrError = RefusalOf(file.Get(), strPath);
        if (!pstrError->empty()) {
            return nullptr;
        }
        // Loaded through the descriptor that was checked, so the file cannot
        // be swapped between the check and the load. Never unloaded: the
        // toolkit keeps its application until the process ends.
        const std::string strLoadPath = "/proc/self/fd/" + std::to_string(file.Get());
        void* pModule = ::dlopen(strLoadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (pModule == nullptr) {
            // The loader's text names the descriptor; the user knows the file.
            const char* pszError = ::dlerror();
            std::string strReason = pszError != nullptr ? pszError : "cannot be loaded";
            if (strReason.starts_with(strLoadPath + ": ")) {
                strReason.erase(0, strLoadPath.size() + 2);
            }
            *pstrError = strPath + ": " + strReason;
            return nullptr;
        }
        // The loader knows a module by the name it was loaded under: the
        // descriptor stays open with the module, so that its number, reused,
        // cannot make a later load return this module instead of its file.
        file.Keep();
        auto pfnCreate =
            reinterpret_cast<PFN_CREATE_DIALOG_BACKEND>(::dlsym(pModule, DIALOG_MODULE_ENTRY));
        if (pfnCreate == nullptr) {
            *pstrError = strPath + " is not the update dialog module";
            return nullptr;
        }
        std::unique_ptr<CDialogBackend> pBackend(pfnCreate(DIALOG_MODULE_VERSION));
        if (!pBackend) {
            *pstrError = strPath + " gives no dialog (is it from another version of orvik-update?)";
        }
        return pBackend;
    }
    if (candidates.empty()) {
        *pstrError = "the program's own path cannot be read";
        return nullptr;
    }
    *pstrError = "no " + std::string(DIALOG_MODULE_FILE_NAME) + " beside the program";
    if (candidates.size() > 1) {
        *pstrError += " or in " + std::filesystem::path(candidates.back()).parent_path().string();
    }
    return nullptr;
}

std::string DialogLoadFailedText(const std::string& strError, const char* pszPackage) {
    std::string strText = "The update dialog cannot be loaded: " + strError + "; ";
    if (pszPackage != nullptr) {
        // The package splits the dialog off, so that a server needs no toolkit.
        strText += "install the package " + std::string(pszPackage) + "-gui for it, or ";
    }
    return strText + "use /s to update from the command line.\n";
}

std::unique_ptr<CDialogBackend> CreateModuleDialogBackend() {
    return std::unique_ptr<CDialogBackend>(new (std::nothrow) CModuleDialogBackend);
}
