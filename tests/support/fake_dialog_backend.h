// A scripted dialog backend for tests. It builds the controls from the
// template table, records everything the dialog does to them, and lets the
// test click buttons and deliver timer ticks in virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog_backend.h"

class CVirtualClock;

enum FAKE_DIALOG_EVENT_KIND {
    FAKE_TEXT,        // nId, strText
    FAKE_ENABLE,      // nId, nValue 0 / 1
    FAKE_RANGE,       // nId, nValue low, nValue2 high
    FAKE_POS,         // nId, nValue
    FAKE_SET_TIMER,   // nId timer, nValue period
    FAKE_KILL_TIMER,  // nId timer
    FAKE_MESSAGE_BOX, // strText, strCaption, nValue type
    FAKE_END,         // nValue result
};

struct FAKE_DIALOG_EVENT {
    FAKE_DIALOG_EVENT_KIND nKind;
    std::uintptr_t nId;
    std::wstring strText;
    std::wstring strCaption;
    std::int64_t nValue;
    std::int64_t nValue2;
    std::uint64_t nTimeMs; // the clock's NowMs() when it happened
};

class CFakeDialogBackend : public CDialogBackend, private CDialogSite {
public:
    // Runs while the dialog is open, after OnInitDialog. When it returns and
    // the dialog is still open, the fake closes it as the close box would.
    using SCRIPT = std::function<void(CFakeDialogBackend&)>;

    // pClock, when given, is advanced to each tick's due time by Step().
    explicit CFakeDialogBackend(CVirtualClock* pClock = nullptr);
    ~CFakeDialogBackend() override;

    void SetScript(SCRIPT fnScript) { m_fnScript = std::move(fnScript); }
    // Called inside each message box; returns the button pressed (IDOK when
    // no handler is set).
    void SetMessageBoxHandler(std::function<int(const FAKE_DIALOG_EVENT&)> fn) {
        m_fnMessageBox = std::move(fn);
    }
    // As a host without a display: RunModal returns -1 without a dialog.
    void SetUnavailable(bool bUnavailable) { m_bUnavailable = bUnavailable; }

    int RunModal(int nTemplateId, CDialogClient& client) override;

    // Steps, while the dialog is open. Each returns false and does nothing
    // when it cannot happen (no open dialog, disabled or absent button,
    // timer not running).
    bool Click(int nId);
    // Esc / the close box.
    bool Close();
    // One tick of nTimerId now, without waiting for its period.
    bool Tick(std::uintptr_t nTimerId);
    // The next tick in time order, the clock advanced to its due time.
    bool Step();
    // Steps until fnDone() holds, no timer runs, the dialog ends or nMaxTicks
    // ticks were delivered. Returns the number of ticks delivered.
    int RunUntil(const std::function<bool()>& fnDone, int nMaxTicks);

    // What the dialog shows now (the last run's final state after it ended).
    std::wstring Text(int nId) const;
    bool Enabled(int nId) const;
    int ProgressPos() const { return m_nProgressPos; }
    int ProgressLow() const { return m_nProgressLow; }
    int ProgressHigh() const { return m_nProgressHigh; }
    bool TimerRunning(std::uintptr_t nTimerId) const;
    std::uint32_t TimerPeriod(std::uintptr_t nTimerId) const;
    std::size_t RunningTimers() const { return m_timers.size(); }
    bool IsOpen() const { return m_pClient != nullptr && !m_bEnded; }
    int RunCount() const { return m_nRuns; }
    // Ticks delivered so far, per timer.
    int TicksDelivered(std::uintptr_t nTimerId) const;

    const std::vector<FAKE_DIALOG_EVENT>& Events() const { return m_events; }
    std::vector<FAKE_DIALOG_EVENT> MessageBoxes() const;
    // Events of kind nKind for nId, in order.
    std::vector<FAKE_DIALOG_EVENT> EventsOf(FAKE_DIALOG_EVENT_KIND nKind, std::uintptr_t nId) const;

private:
    struct TIMER {
        std::uint32_t nPeriod;
        std::uint64_t nDueMs;
        std::uint64_t nGeneration;
    };

    // CDialogSite.
    void SetItemText(int nId, const std::wstring& strText) override;
    void EnableItem(int nId, bool bEnable) override;
    void SetProgressRange(int nId, int nLow, int nHigh) override;
    void SetProgressPos(int nId, int nPos) override;
    void SetTimer(std::uintptr_t nTimerId, std::uint32_t nMilliseconds) override;
    void KillTimer(std::uintptr_t nTimerId) override;
    int MessageBox(const std::wstring& strText, const std::wstring& strCaption,
                   unsigned nType) override;
    void EndDialog(int nResult) override;

    std::uint64_t Now() const;
    void Record(FAKE_DIALOG_EVENT_KIND nKind, std::uintptr_t nId, std::int64_t nValue = 0,
                std::int64_t nValue2 = 0, const std::wstring& strText = L"",
                const std::wstring& strCaption = L"");
    void Deliver(std::uintptr_t nTimerId);

    CVirtualClock* m_pClock;
    SCRIPT m_fnScript;
    std::function<int(const FAKE_DIALOG_EVENT&)> m_fnMessageBox;
    bool m_bUnavailable = false;

    CDialogClient* m_pClient = nullptr;
    bool m_bEnded = false;
    int m_nEndResult = 0;
    int m_nRuns = 0;
    int m_nProgressId = 0;
    std::map<int, std::wstring> m_texts;
    std::map<int, bool> m_enabled;
    int m_nProgressPos = 0;
    int m_nProgressLow = 0;
    int m_nProgressHigh = 100;
    std::map<std::uintptr_t, TIMER> m_timers;
    std::map<std::uintptr_t, int> m_ticks;
    std::uint64_t m_nGeneration = 0;
    std::vector<FAKE_DIALOG_EVENT> m_events;
};
