// The Win32 host's feature requests: the length the collection declares on
// the wire, a failed or stalled request that leaves the buffer as it was,
// and a stalled one that is given up after the bound. A named pipe stands
// in for a device that stalls: a read of it that nobody answers is a real
// request the system keeps pending until it is cancelled.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/report.h"
#include "hosts/win32/feature_io.h"
#include "hosts/win32/hid_host_win32.h"
#include "platform/host_scope.h"
#include "tests/support/quiet_runtime.h"

namespace {

// A short bound, so that a stall costs the suite little.
constexpr DWORD TEST_TIMEOUT_MS = 100;

// Both ends of a pipe of this process; the server end takes overlapped reads.
class CPipe {
public:
    CPipe() {
        const std::wstring strName = L"\\\\.\\pipe\\orvik-feature-" +
                                     std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                     std::to_wstring(++s_nPipes);
        m_hServer = ::CreateNamedPipeW(strName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE, 1, 256, 256, 0, nullptr);
        m_hClient = ::CreateFileW(strName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    }
    ~CPipe() {
        ::CloseHandle(m_hClient);
        ::CloseHandle(m_hServer);
    }
    CPipe(const CPipe&) = delete;
    CPipe& operator=(const CPipe&) = delete;

    bool Ok() const {
        return m_hServer != INVALID_HANDLE_VALUE && m_hClient != INVALID_HANDLE_VALUE;
    }
    // A handle of the server end of its own, as an Open gives one.
    HANDLE DuplicateServer() const {
        HANDLE hCopy = INVALID_HANDLE_VALUE;
        ::DuplicateHandle(::GetCurrentProcess(), m_hServer, ::GetCurrentProcess(), &hCopy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        return hCopy;
    }
    bool Write(const std::vector<std::uint8_t>& bytes) const {
        DWORD nWritten = 0;
        return ::WriteFile(m_hClient, bytes.data(), static_cast<DWORD>(bytes.size()), &nWritten,
                           nullptr) &&
               nWritten == bytes.size();
    }

private:
    static inline int s_nPipes = 0;
    HANDLE m_hServer;
    HANDLE m_hClient;
};

// The request layer of a test: every request becomes a read of the pipe,
// answered (or not) as the test says; what the host passed is kept.
class CPipeIo : public CFeatureIo {
public:
    explicit CPipeIo(CPipe& pipe) : m_pipe(pipe) {}

    HANDLE Open(const wchar_t* pszPath) override {
        m_opened.push_back(pszPath);
        return m_pipe.DuplicateServer();
    }
    std::uint32_t FeatureReportLength(HANDLE) override { return m_nDeclared; }
    BOOL Start(HANDLE hIo, DWORD nIoctl, void* pIn, DWORD nIn, void* pOut, DWORD nOut,
               OVERLAPPED* pOverlapped) override {
        m_ioctls.push_back(nIoctl);
        const auto* pBytes = static_cast<const std::uint8_t*>(pIn != nullptr ? pIn : pOut);
        const DWORD nBytes = pIn != nullptr ? nIn : nOut;
        m_sent.emplace_back(pBytes, pBytes + nBytes);
        if (m_nRefuse != ERROR_SUCCESS) {
            ::SetLastError(m_nRefuse);
            return FALSE;
        }
        // A fetch reads the reply into its own buffer; a send reads into a
        // scratch one, which outlives the request.
        void* pInto = pOut != nullptr ? pOut : m_scratch;
        const DWORD nInto = pOut != nullptr ? nOut : sizeof m_scratch;
        if (::ReadFile(hIo, pInto, nInto, nullptr, pOverlapped)) {
            return TRUE;
        }
        const DWORD nError = ::GetLastError();
        if (nError == ERROR_IO_PENDING && !m_reply.empty()) {
            // Answered while the host waits.
            m_pipe.Write(m_reply);
        }
        ::SetLastError(nError);
        return FALSE;
    }

    std::uint32_t m_nDeclared = FEATURE_REPORT_SIZE;
    DWORD m_nRefuse = ERROR_SUCCESS;
    std::vector<std::uint8_t> m_reply; // empty: the request stalls
    std::vector<std::wstring> m_opened;
    std::vector<DWORD> m_ioctls;
    std::vector<std::vector<std::uint8_t>> m_sent;

private:
    CPipe& m_pipe;
    std::uint8_t m_scratch[256] = {};
};

// A detail record naming a file of the test, which Open opens as it would a
// device path.
std::vector<std::uint8_t> DetailRecordFor(const std::wstring& strPath) {
    std::vector<std::uint8_t> record(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                     (strPath.size() + 1) * sizeof(wchar_t));
    auto* pRecord = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(record.data());
    pRecord->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    std::memcpy(pRecord->DevicePath, strPath.c_str(), (strPath.size() + 1) * sizeof(wchar_t));
    return record;
}

std::vector<std::uint8_t> Request(std::uint8_t byCommand) {
    std::vector<std::uint8_t> report(FEATURE_REPORT_SIZE);
    for (std::uint32_t i = 0; i < FEATURE_REPORT_SIZE; ++i) {
        report[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    report[0] = 0;
    report[1] = byCommand;
    return report;
}

class Win32FeatureIo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pipe.Ok());
        std::ofstream(m_path).put('x');
        auto pIo = std::make_unique<CPipeIo>(m_pipe);
        m_pIo = pIo.get();
        m_pHost = std::make_unique<CWin32HidHost>(std::move(pIo), TEST_TIMEOUT_MS);
        const std::vector<std::uint8_t> record = DetailRecordFor(m_path.wstring());
        m_hDevice = m_pHost->Open(record.data(), static_cast<std::uint32_t>(record.size()));
        ASSERT_NE(m_hDevice, HID_INVALID_HANDLE);
    }
    void TearDown() override {
        m_pHost->Close(m_hDevice);
        std::filesystem::remove(m_path);
    }

    std::filesystem::path m_path =
        std::filesystem::temp_directory_path() /
        ("orvik-feature-" + std::to_string(::GetCurrentProcessId()) + ".dev");
    CPipe m_pipe;
    CPipeIo* m_pIo = nullptr;
    std::unique_ptr<CWin32HidHost> m_pHost;
    HID_HANDLE m_hDevice = HID_INVALID_HANDLE;
    CQuietRuntime m_runtime;
    CHostServicesScope m_services{m_runtime};
};

} // namespace

TEST_F(Win32FeatureIo, AStalledRequestIsGivenUpAfterTheBoundAndLeavesTheBufferAsItWas) {
    std::vector<std::uint8_t> report = Request(CMD_START);
    const std::vector<std::uint8_t> before = report;
    for (bool bSet : {true, false}) {
        const auto start = std::chrono::steady_clock::now();
        const bool bOk = bSet ? m_pHost->SetFeature(m_hDevice, report.data(), FEATURE_REPORT_SIZE)
                              : m_pHost->GetFeature(m_hDevice, report.data(), FEATURE_REPORT_SIZE);
        const auto nElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
        EXPECT_FALSE(bOk) << (bSet ? "set" : "get");
        EXPECT_EQ(report, before);
        // The host waited for the bound (the clock's tick may round it),
        // and not for ever.
        EXPECT_GE(nElapsedMs, static_cast<long long>(TEST_TIMEOUT_MS) - 20);
        EXPECT_LT(nElapsedMs, 10000);
        EXPECT_FALSE(m_pHost->LastErrorText().empty());
    }
    // The stalled reads were cancelled: what is written now is not taken by
    // them, and a new request gets it.
    const std::vector<std::uint8_t> reply = Request(CMD_START);
    m_pIo->m_reply = reply;
    std::vector<std::uint8_t> fetched(FEATURE_REPORT_SIZE);
    EXPECT_TRUE(m_pHost->GetFeature(m_hDevice, fetched.data(), FEATURE_REPORT_SIZE));
    EXPECT_EQ(fetched, reply);
    // One handle of its own for the requests, opened once, on the device's path.
    ASSERT_EQ(m_pIo->m_opened.size(), 1u);
    EXPECT_EQ(m_pIo->m_opened[0], m_path.wstring());
}

TEST_F(Win32FeatureIo, RequestsCarryTheDeclaredLengthPaddedOrCut) {
    struct LENGTH_CASE {
        std::uint32_t nDeclared;
        std::uint32_t nOnTheWire;
        bool bDiagnostic;
    };
    for (const LENGTH_CASE& c : {LENGTH_CASE{40, 40, false}, LENGTH_CASE{64, 64, true},
                                 LENGTH_CASE{9, 9, true}, LENGTH_CASE{0, 40, true}}) {
        SCOPED_TRACE(c.nDeclared);
        // The length is read at an interface's first request: a fresh open.
        m_pHost->Close(m_hDevice);
        const std::vector<std::uint8_t> record = DetailRecordFor(m_path.wstring());
        m_hDevice = m_pHost->Open(record.data(), static_cast<std::uint32_t>(record.size()));
        m_pIo->m_nDeclared = c.nDeclared;
        m_pIo->m_sent.clear();
        m_runtime.m_debug.clear();

        // The device answers with its own bytes, as many as it declares.
        std::vector<std::uint8_t> reply(c.nOnTheWire);
        for (std::uint32_t i = 0; i < c.nOnTheWire; ++i) {
            reply[i] = static_cast<std::uint8_t>(i + 1);
        }
        m_pIo->m_reply = reply;
        std::vector<std::uint8_t> report = Request(CMD_DATA);
        const std::vector<std::uint8_t> request = report;
        ASSERT_TRUE(m_pHost->SetFeature(m_hDevice, report.data(), FEATURE_REPORT_SIZE));
        ASSERT_TRUE(m_pHost->GetFeature(m_hDevice, report.data(), FEATURE_REPORT_SIZE));

        ASSERT_EQ(m_pIo->m_sent.size(), 2u);
        for (const std::vector<std::uint8_t>& sent : m_pIo->m_sent) {
            ASSERT_EQ(sent.size(), c.nOnTheWire);
            const std::uint32_t nKept = std::min(c.nOnTheWire, FEATURE_REPORT_SIZE);
            EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + nKept, request.begin()));
            EXPECT_TRUE(std::all_of(sent.begin() + nKept, sent.end(), [](auto b) {
                return b == 0;
            })) << "padded with zeros";
        }
        // The reply fills what both have; the rest keeps the request's bytes.
        for (std::uint32_t i = 0; i < FEATURE_REPORT_SIZE; ++i) {
            EXPECT_EQ(report[i], i < c.nOnTheWire ? reply[i] : request[i]) << "byte " << i;
        }
        // A length other than the exchange's is said once, on the debug channel.
        EXPECT_EQ(m_runtime.m_debug.size(), c.bDiagnostic ? 1u : 0u);
        EXPECT_TRUE(m_runtime.m_strConsole.empty());
    }
    EXPECT_NE(m_pIo->m_ioctls.front(), m_pIo->m_ioctls.back()) << "set and get are two requests";
}

TEST_F(Win32FeatureIo, ARefusedRequestFailsAtOnceAndLeavesTheBuffer) {
    m_pIo->m_nRefuse = ERROR_GEN_FAILURE;
    std::vector<std::uint8_t> report = Request(CMD_IDENTIFY);
    const std::vector<std::uint8_t> before = report;
    EXPECT_FALSE(m_pHost->GetFeature(m_hDevice, report.data(), FEATURE_REPORT_SIZE));
    EXPECT_EQ(report, before);
    EXPECT_FALSE(m_pHost->SetFeature(m_hDevice, report.data(), FEATURE_REPORT_SIZE));
    EXPECT_FALSE(m_pHost->LastErrorText().empty());
}

TEST_F(Win32FeatureIo, AClosedInterfaceTakesNoRequest) {
    std::vector<std::uint8_t> report = Request(CMD_IDENTIFY);
    m_pHost->Close(m_hDevice);
    EXPECT_FALSE(m_pHost->SetFeature(m_hDevice, report.data(), FEATURE_REPORT_SIZE));
    EXPECT_TRUE(m_pIo->m_sent.empty());
    m_hDevice = HID_INVALID_HANDLE;
}
