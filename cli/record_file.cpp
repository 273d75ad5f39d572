#include "cli/record_file.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "cli/device_names.h"
#include "cli/messages.h"
#include "cli/record_lines.h"
#include "cli/text_format.h"
#include "device/device_recorder.h"
#include "platform/diagnostics.h"
#include "platform/host.h"

namespace {

// The open recording: the device layer's recorder while installed. The
// connections of /all record from threads of their own.
class CRecordFile : public CDeviceRecorder {
public:
    CRecordFile(std::unique_ptr<CLogStream> pStream, const std::wstring& strName)
        : m_pStream(std::move(pStream)), m_strName(strName) {}

    void OnWalk(const RECORDED_WALK& walk) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        WriteLine(RecordWalkLine(walk, ++m_nWalks));
    }
    void OnExchange(const RECORDED_EXCHANGE& exchange) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        WriteLine(RecordExchangeLine(exchange, ++m_exchanges[exchange.strDevice]));
    }
    void OnVerdict(const std::string* pstrDevice, const wchar_t* pszResult,
                   const std::wstring& strMessage) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        WriteLine(RecordVerdictLine(DiagnosticsMs(), pstrDevice, pszResult, strMessage));
    }

    void Start(const std::vector<std::wstring>& arguments) {
        const std::lock_guard<std::mutex> lock(m_lock);
        const LOCAL_TIME now = Clock().LocalTime();
        const std::wstring strStarted = std::to_wstring(now.nYear) + L"-" +
                                        FormatTwoDigits(static_cast<unsigned>(now.nMonth)) + L"-" +
                                        FormatTwoDigits(static_cast<unsigned>(now.nDay)) + L"T" +
                                        FormatTwoDigits(static_cast<unsigned>(now.nHour)) + L":" +
                                        FormatTwoDigits(static_cast<unsigned>(now.nMinute)) + L":" +
                                        FormatTwoDigits(static_cast<unsigned>(now.nSecond));
        WriteLine(RecordStartLine(DiagnosticsMs(), strStarted, arguments));
    }
    // False when a line could not be written (a full disk) or the close
    // failed: the file lacks lines.
    bool End(int nStatus) {
        const std::lock_guard<std::mutex> lock(m_lock);
        WriteLine(RecordEndLine(DiagnosticsMs(), nStatus));
        return m_pStream->Close();
    }
    const std::wstring& Name() const { return m_strName; }

private:
    // Under m_lock. One line, one write: a run cut off between two lines
    // leaves whole lines behind.
    void WriteLine(const std::wstring& strLine) {
        m_pStream->Write(NarrowText(strLine) + "\n");
        m_pStream->Flush();
    }

    // Guards the stream, the walks' count and each device's count of
    // exchanges.
    std::mutex m_lock;
    std::unique_ptr<CLogStream> m_pStream;
    const std::wstring m_strName;
    unsigned long m_nWalks = 0;
    std::map<std::string, unsigned long> m_exchanges;
};

// Set and cleared by the entry's thread while no connection runs.
std::unique_ptr<CRecordFile> g_pRecording;

} // namespace

void ResetRecording() {
    InstallDeviceRecorder(nullptr);
    g_pRecording.reset();
}

void OpenRecording(const std::wstring& strName, const std::vector<std::wstring>& arguments) {
    std::wstring strWhy;
    std::unique_ptr<CLogStream> pStream = Runtime().OpenLog(strName, &strWhy, LOG_LINE_ENDS_LF);
    std::unique_ptr<CRecordFile> pRecording;
    if (pStream) {
        pRecording.reset(new (std::nothrow) CRecordFile(std::move(pStream), strName));
    }
    if (!pRecording) {
        PrintNotice(L"Could not open record file " + ShownArgument(strName) + L"\n");
        if (!strWhy.empty()) {
            PrintNotice(strWhy + L"\n");
        }
        return;
    }
    ResetRecording();
    pRecording->Start(arguments);
    g_pRecording = std::move(pRecording);
    InstallDeviceRecorder(g_pRecording.get());
}

void CloseRecording(int nStatus) {
    InstallDeviceRecorder(nullptr);
    if (g_pRecording) {
        // A recording that lacks lines must not pass for a whole one.
        if (!g_pRecording->End(nStatus)) {
            PrintNotice(L"Could not write record file " + ShownArgument(g_pRecording->Name()) +
                        L"\n");
        }
        g_pRecording.reset();
    }
}
