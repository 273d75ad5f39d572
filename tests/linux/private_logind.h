// A private D-Bus daemon for the tests of the logind inhibitor, with
// python3-dbusmock's logind template on it when asked: the program under
// test reaches it through DBUS_SYSTEM_BUS_ADDRESS.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

// what, who, why, mode, as an Inhibit call or an inhibitor holds them.
using INHIBIT_ARGS = std::vector<std::string>;

class CPrivateLogind {
public:
    // Starts the daemon and, with bWithLogind, the mock; Ok() is false (and
    // Why() says why) when either did not come up within its bound.
    explicit CPrivateLogind(bool bWithLogind = true);
    ~CPrivateLogind();
    CPrivateLogind(const CPrivateLogind&) = delete;
    CPrivateLogind& operator=(const CPrivateLogind&) = delete;

    bool Ok() const { return m_strWhy.empty(); }
    const std::string& Why() const { return m_strWhy; }
    // The bus's address, for DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& Address() const { return m_strAddress; }

    // The Inhibit calls the mock has received, from its call log.
    std::vector<INHIBIT_ARGS> InhibitCalls();
    // The inhibitors it holds now (one goes when its descriptor is closed).
    std::vector<INHIBIT_ARGS> Inhibitors();
    // True once the mock holds no inhibitor, false when one still stands
    // after nBoundMs.
    bool NoInhibitorWithin(int nBoundMs);

private:
    bool WaitForLogind(int nBoundMs);

    CChildProcess m_daemon;
    CChildProcess m_mock;
    std::string m_strAddress;
    std::string m_strWhy;
};

// Sets DBUS_SYSTEM_BUS_ADDRESS for this process while it lives; the value
// before comes back afterwards.
class CSystemBusAddress {
public:
    explicit CSystemBusAddress(const std::string& strAddress);
    ~CSystemBusAddress();
    CSystemBusAddress(const CSystemBusAddress&) = delete;
    CSystemBusAddress& operator=(const CSystemBusAddress&) = delete;

private:
    bool m_bHadValue = false;
    std::string m_strBefore;
};
