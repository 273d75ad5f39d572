// The command-line front end's tests run the entry in-process on the
// simulated bus with virtual time. The runtime is the platform's own, so
// that logs are real files, wrapped to capture what reaches the console and
// the log, in order.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/resource.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device_lock.h"
#include "platform/host_scope.h"
#include "tests/support/answering_dialogs.h"

// One text as it reached the console or, once flushed, the log.
struct OUTPUT_EVENT {
    bool bLog;
    std::string strText;
    std::uint64_t nTimeMs;
};

// A scenario's text as a test name: its letters and digits.
std::string ScenarioName(const char* pszScenario);

// Every line of strOutput is one JSON object that the published schema
// (docs/orvik-update.schema.json) accepts, and the last is the summary; the
// check runs python3-jsonschema where the tests have Python (not Windows).
void ExpectSchemaLines(const std::string& strOutput);

// Not the quiet runtime of tests/support: the command line's tests read the
// real log files, and need each text with its virtual time, in order.
class CTestRuntime : public CRuntime {
public:
    explicit CTestRuntime(CClock& clock);
    ~CTestRuntime() override;

    bool HaveModuleHandle() override { return m_bHaveModule; }
    bool InitFramework() override { return m_bInitFramework; }
    std::wstring ExecutablePath() override { return m_strExecutable; }
    void WriteConsole(const std::wstring& strText) override;
    void WriteError(const std::wstring& strText) override;
    std::unique_ptr<CLogStream> OpenLog(const std::wstring& strName,
                                        std::wstring* pstrWhy = nullptr,
                                        LOG_LINE_ENDS nLineEnds = LOG_LINE_ENDS_CRLF) override;
    void DebugOutput(const std::wstring& strText) override;
    bool AbsolutePathsBeginWithSlash() override { return m_bPathsBeginWithSlash; }

    // The platform's runtime, for holding a log open from outside the entry.
    CRuntime& Platform() { return *m_pPlatform; }

    bool m_bHaveModule = true;
    bool m_bInitFramework = true;
    bool m_bFailClose = false;          // the log's Close reports an error
    bool m_bFailRecordingClose = false; // and the recording's
    // As on Linux: "/a/b" is a path, never an option.
    bool m_bPathsBeginWithSlash = false;
    std::wstring m_strExecutable = L"/usr/bin/orvik-update";
    std::wstring m_strDebug;
    std::vector<OUTPUT_EVENT> m_events;
    // Each text that went to stderr, in order.
    std::vector<std::wstring> m_errors;
    std::string m_strUnflushed; // log text written and not yet flushed
    int m_nLogsClosed = 0;
    // Called with each console text, before it is recorded.
    std::function<void(const std::wstring&)> m_onConsole;

private:
    class CRecordingLog;
    class CFailingClose;
    void Record(bool bLog, const std::string& strText);

    // The runs of /all write the console, stderr, the debug channel and the
    // log from threads of their own; the test reads what they wrote once
    // the run is over.
    std::mutex m_eventsLock;
    CClock& m_clock;
    std::unique_ptr<CRuntime> m_pPlatform;
};

// Counts the searches of the bus (each enumeration takes one snapshot) and
// the reads of what the host tells of an interface; the threads of /all
// search at once.
class CSearchCountingHost : public CHidHost {
public:
    CSearchCountingHost(CHidHost& host, CClock& clock) : m_host(host), m_clock(clock) {}

    const char* Name() const override { return m_host.Name(); }
    HID_SET OpenSet() override;
    void CloseSet(HID_SET hSet) override { m_host.CloseSet(hSet); }
    bool EnumInterface(HID_SET hSet, std::uint32_t nIndex) override {
        return m_host.EnumInterface(hSet, nIndex);
    }
    std::uint32_t GetDetailSize(HID_SET hSet, std::uint32_t nIndex) override {
        return m_host.GetDetailSize(hSet, nIndex);
    }
    bool GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail,
                   std::uint32_t nSize) override {
        return m_host.GetDetail(hSet, nIndex, pDetail, nSize);
    }
    std::string InterfaceKey(const void* pDetail, std::uint32_t nSize) override {
        ++m_nReads;
        return m_host.InterfaceKey(pDetail, nSize);
    }
    std::string PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) override {
        ++m_nReads;
        return m_host.PhysicalDeviceKey(pDetail, nSize);
    }
    HID_HANDLE Open(const void* pDetail, std::uint32_t nSize) override {
        return m_host.Open(pDetail, nSize);
    }
    void Close(HID_HANDLE hDevice) override { m_host.Close(hDevice); }
    bool GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) override {
        return m_host.GetAttributes(hDevice, pAttributes);
    }
    bool GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                   std::uint32_t nLength) override {
        ++m_nReads;
        return m_host.GetString(hDevice, nKind, pBuffer, nLength);
    }
    bool GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) override {
        ++m_nReads;
        return m_host.GetCaps(hDevice, pCaps);
    }
    bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override {
        return m_host.SetFeature(hDevice, pBuffer, nLength);
    }
    bool GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override {
        return m_host.GetFeature(hDevice, pBuffer, nLength);
    }
    std::wstring LastErrorText() override { return m_host.LastErrorText(); }

    // Read once the run is over.
    std::vector<std::uint64_t> m_searchTimes;
    // Keys, strings and capabilities read so far.
    std::atomic<int> m_nReads{0};

private:
    std::mutex m_searchLock;
    CHidHost& m_host;
    CClock& m_clock;
};

class CCliTest : public ::testing::Test {
protected:
    CCliTest();
    ~CCliTest() override;

    // Attaches what these simulator options (--sim-device=...,
    // --sim-interface=...) describe, as orvik-update-sim would.
    void AttachSim(const std::vector<std::wstring>& simArgs);

    // Runs the entry with these arguments after the program's name.
    int Run(std::initializer_list<std::wstring> args);
    int Run(const std::vector<std::wstring>& args);

    // Everything the console received.
    std::string Console() const;
    // The run as "C:" console and "L:" log texts in order; consecutive
    // console texts are joined, and each log entry's time stamp is checked
    // for its form and taken off.
    std::vector<std::string> Transcript() const;
    // The time stamps of the log entries, in order.
    std::vector<std::string> LogStamps() const;

    // A path in this test's own folder, relative to the working folder.
    std::wstring PathOf(const std::string& strName) const;
    static std::string ReadFile(const std::wstring& strPath);
    static bool Exists(const std::wstring& strPath);

    CVirtualClock m_clock;
    CSimBus m_bus{m_clock};
    CSearchCountingHost m_host{m_bus, m_clock};
    std::unique_ptr<CImageSource> m_pImages;
    CTestRuntime m_runtime{m_clock};
    // Records that the dialog was asked for and answers with m_nResult.
    CAnsweringDialogs m_dialogs{IDOK};
    CSimDeviceLocks m_locks;
    CHostServicesScope m_services{
        HOST_SERVICES{&m_host, &m_clock, m_pImages.get(), &m_runtime, &m_dialogs, &m_locks}};
    std::filesystem::path m_dir;
};
