#include "tests/support/fake_dialog_backend.h"

#include <algorithm>

#include "gui/resource.h"
#include "gui/update_dialog_template.h"
#include "hosts/sim/sim_bus.h"
#include "platform/host.h"

CFakeDialogBackend::CFakeDialogBackend(CVirtualClock* pClock) : m_pClock(pClock) {}

CFakeDialogBackend::~CFakeDialogBackend() = default;

int CFakeDialogBackend::RunModal(int nTemplateId, CDialogClient& client) {
    const DLG_TEMPLATE* pTemplate = FindDialogTemplate(nTemplateId);
    if (m_bUnavailable || pTemplate == nullptr || m_pClient != nullptr) {
        return -1;
    }

    ++m_nRuns;
    m_texts.clear();
    m_enabled.clear();
    m_timers.clear();
    m_nProgressId = 0;
    for (std::size_t i = 0; i < pTemplate->nItems; ++i) {
        const DLG_ITEM_TEMPLATE& item = pTemplate->pItems[i];
        m_texts[item.nId] = item.pszText;
        m_enabled[item.nId] = (item.nStyle & DLG_WS_DISABLED) == 0;
        if (std::wstring(item.pszClass) == DLG_CLASS_PROGRESS) {
            m_nProgressId = item.nId;
        }
    }
    // A new progress bar's range and position.
    m_nProgressLow = 0;
    m_nProgressHigh = 100;
    m_nProgressPos = 0;
    m_bEnded = false;
    m_nEndResult = 0;

    m_pClient = &client;
    client.AttachSite(this);
    client.OnInitDialog();
    if (!m_bEnded && m_fnScript) {
        m_fnScript(*this);
    }
    if (!m_bEnded) {
        client.OnCommand(IDCANCEL);
    }
    if (!m_bEnded) {
        EndDialog(IDCANCEL);
    }
    // The window goes, and its timers with it.
    m_timers.clear();
    client.AttachSite(nullptr);
    m_pClient = nullptr;
    return m_nEndResult;
}

bool CFakeDialogBackend::Click(int nId) {
    if (!IsOpen()) {
        return false;
    }
    auto it = m_enabled.find(nId);
    if (it == m_enabled.end() || !it->second) {
        return false;
    }
    m_pClient->OnCommand(nId);
    return true;
}

bool CFakeDialogBackend::Close() {
    if (!IsOpen()) {
        return false;
    }
    m_pClient->OnCommand(IDCANCEL);
    return true;
}

bool CFakeDialogBackend::Tick(std::uintptr_t nTimerId) {
    if (!IsOpen() || !TimerRunning(nTimerId)) {
        return false;
    }
    m_timers[nTimerId].nDueMs = Now();
    Deliver(nTimerId);
    return true;
}

bool CFakeDialogBackend::Step() {
    if (!IsOpen() || m_timers.empty()) {
        return false;
    }
    auto itNext =
        std::min_element(m_timers.begin(), m_timers.end(), [](const auto& a, const auto& b) {
            return a.second.nDueMs < b.second.nDueMs;
        });
    const std::uint64_t nNow = Now();
    if (m_pClock != nullptr && itNext->second.nDueMs > nNow) {
        m_pClock->Advance(itNext->second.nDueMs - nNow);
    }
    Deliver(itNext->first);
    return true;
}

int CFakeDialogBackend::RunUntil(const std::function<bool()>& fnDone, int nMaxTicks) {
    int nTicks = 0;
    while (nTicks < nMaxTicks && !(fnDone && fnDone()) && Step()) {
        ++nTicks;
    }
    return nTicks;
}

void CFakeDialogBackend::Deliver(std::uintptr_t nTimerId) {
    const TIMER timer = m_timers[nTimerId];
    ++m_ticks[nTimerId];
    m_pClient->OnTimer(nTimerId);

    auto it = m_timers.find(nTimerId);
    if (it == m_timers.end() || it->second.nGeneration != timer.nGeneration) {
        return; // stopped or started over by the handler
    }
    // A handler that ran past the next period gets one tick at once, not a
    // burst: ticks of a window timer do not queue up.
    it->second.nDueMs = std::max(timer.nDueMs + timer.nPeriod, Now());
}

std::wstring CFakeDialogBackend::Text(int nId) const {
    auto it = m_texts.find(nId);
    return it == m_texts.end() ? std::wstring() : it->second;
}

bool CFakeDialogBackend::Enabled(int nId) const {
    auto it = m_enabled.find(nId);
    return it != m_enabled.end() && it->second;
}

bool CFakeDialogBackend::TimerRunning(std::uintptr_t nTimerId) const {
    return m_timers.count(nTimerId) != 0;
}

std::uint32_t CFakeDialogBackend::TimerPeriod(std::uintptr_t nTimerId) const {
    auto it = m_timers.find(nTimerId);
    return it == m_timers.end() ? 0 : it->second.nPeriod;
}

int CFakeDialogBackend::TicksDelivered(std::uintptr_t nTimerId) const {
    auto it = m_ticks.find(nTimerId);
    return it == m_ticks.end() ? 0 : it->second;
}

std::vector<FAKE_DIALOG_EVENT> CFakeDialogBackend::MessageBoxes() const {
    std::vector<FAKE_DIALOG_EVENT> boxes;
    for (const FAKE_DIALOG_EVENT& event : m_events) {
        if (event.nKind == FAKE_MESSAGE_BOX) {
            boxes.push_back(event);
        }
    }
    return boxes;
}

std::vector<FAKE_DIALOG_EVENT> CFakeDialogBackend::EventsOf(FAKE_DIALOG_EVENT_KIND nKind,
                                                            std::uintptr_t nId) const {
    std::vector<FAKE_DIALOG_EVENT> found;
    for (const FAKE_DIALOG_EVENT& event : m_events) {
        if (event.nKind == nKind && event.nId == nId) {
            found.push_back(event);
        }
    }
    return found;
}

void CFakeDialogBackend::SetItemText(int nId, const std::wstring& strText) {
    Record(FAKE_TEXT, static_cast<std::uintptr_t>(nId), 0, 0, strText);
    if (m_texts.count(nId) != 0) {
        m_texts[nId] = strText;
    }
}

void CFakeDialogBackend::EnableItem(int nId, bool bEnable) {
    Record(FAKE_ENABLE, static_cast<std::uintptr_t>(nId), bEnable ? 1 : 0);
    if (m_enabled.count(nId) != 0) {
        m_enabled[nId] = bEnable;
    }
}

void CFakeDialogBackend::SetProgressRange(int nId, int nLow, int nHigh) {
    Record(FAKE_RANGE, static_cast<std::uintptr_t>(nId), nLow, nHigh);
    if (nId == m_nProgressId) {
        m_nProgressLow = nLow;
        m_nProgressHigh = nHigh;
        m_nProgressPos = std::clamp(m_nProgressPos, nLow, std::max(nLow, nHigh));
    }
}

void CFakeDialogBackend::SetProgressPos(int nId, int nPos) {
    Record(FAKE_POS, static_cast<std::uintptr_t>(nId), nPos);
    if (nId == m_nProgressId) {
        // The control keeps its position within its range.
        m_nProgressPos =
            std::clamp(nPos, m_nProgressLow, std::max(m_nProgressLow, m_nProgressHigh));
    }
}

void CFakeDialogBackend::SetTimer(std::uintptr_t nTimerId, std::uint32_t nMilliseconds) {
    Record(FAKE_SET_TIMER, nTimerId, nMilliseconds);
    m_timers[nTimerId] = TIMER{nMilliseconds, Now() + nMilliseconds, ++m_nGeneration};
}

void CFakeDialogBackend::KillTimer(std::uintptr_t nTimerId) {
    Record(FAKE_KILL_TIMER, nTimerId);
    m_timers.erase(nTimerId);
}

int CFakeDialogBackend::MessageBox(const std::wstring& strText, const std::wstring& strCaption,
                                   unsigned nType) {
    Record(FAKE_MESSAGE_BOX, 0, nType, 0, strText, strCaption);
    return m_fnMessageBox ? m_fnMessageBox(m_events.back()) : IDOK;
}

void CFakeDialogBackend::EndDialog(int nResult) {
    Record(FAKE_END, 0, nResult);
    if (!m_bEnded) {
        m_bEnded = true;
        m_nEndResult = nResult;
    }
}

std::uint64_t CFakeDialogBackend::Now() const {
    if (m_pClock != nullptr) {
        return m_pClock->NowMs();
    }
    return HostServices().pClock != nullptr ? HostServices().pClock->NowMs() : 0;
}

void CFakeDialogBackend::Record(FAKE_DIALOG_EVENT_KIND nKind, std::uintptr_t nId,
                                std::int64_t nValue, std::int64_t nValue2,
                                const std::wstring& strText, const std::wstring& strCaption) {
    m_events.push_back(FAKE_DIALOG_EVENT{nKind, nId, strText, strCaption, nValue, nValue2, Now()});
}
