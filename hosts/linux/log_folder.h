// Where the update log is opened: by its name as given, or, for root, in
// its folder as that folder was when it was looked at, so that nobody who
// may write to the folder can make root's log land in a file of their
// choosing. Root's rules: the last component is never followed when it is
// a link; a folder every user may write to must be sticky (as /tmp is);
// in a sticky folder the log must be root's, and one that is absent is
// created by root alone (O_EXCL). A folder that only a group may write to
// (root:syslog 0775, as /var/log on Ubuntu) is fine.
#pragma once

#include <string>

#include <sys/stat.h>

class CLogFolder {
public:
    CLogFolder() = default;
    ~CLogFolder();
    CLogFolder(const CLogFolder&) = delete;
    CLogFolder& operator=(const CLogFolder&) = delete;

    // Takes strPath with root's rules when bRoot; false, with *pstrWhy set
    // when given, when its folder may not hold root's log.
    bool Take(const std::string& strPath, bool bRoot, std::string* pstrWhy);
    // Stats the log's name (a link as itself under root's rules).
    bool Stat(struct stat* pStat) const;
    // Opens the log with nFlags (O_CREAT among them or not), 0666 less the
    // umask for a new file; -1 with errno set on failure, ELOOP for a link
    // under root's rules.
    int Open(int nFlags) const;
    // Whether an opened file that is not root's must be refused.
    bool MustBeRoots() const { return m_bSticky; }
    // Whether root's rules apply.
    bool IsRoots() const { return m_nFolder >= 0; }

private:
    int m_nFolder = -1;    // the folder, under root's rules
    std::string m_strName; // the name within it, or the path as given
    bool m_bSticky = false;
};
