// Measures a whole update through the Qt dialog, offscreen, in real time:
// the real CGui on the real Qt backend and the simulated Orvik2-A at 2.04,
// which answers at once and comes back at once. A thin layer between CGui
// and the backend clicks "Update FW" once the dialog runs, notes the time,
// and ends the dialog when it shows "FW up to date".
//
//   orvik-bench-dialog

#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/protocol_floor.h"
#include "bench/sim_record.h"
#include "bench/table.h"
#include "firmware/orvik_defs.h"
#include "gui/gui.h"
#include "gui/resource.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device_lock.h"
#include "platform/host.h"
#include "platform/host_scope.h"
#include "platform/platform_services.h"

namespace {

constexpr double DIALOG_RATIO_GOAL = 1.003;
constexpr int DIALOG_GIVE_UP_MS = 60000;
constexpr std::uint32_t DIALOG_WAIT_MS = 5000;
// The device is back before the first search when it returns at once.
constexpr std::uint32_t DIALOG_SEARCHES = 1;

using STEADY = std::chrono::steady_clock;

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// What the driver saw of one update.
struct DIALOG_RUN {
    // Above 0: no click; the dialog is left waiting that long, then ended.
    std::uint32_t nWaitMs = 0;
    bool bWaited = false;
    bool bClicked = false;
    bool bUpToDate = false;
    std::wstring strFailure;
    STEADY::time_point clickTime;
    STEADY::time_point doneTime;
    std::uint64_t nClickClockMs = 0;
    double dClickCpuMs = 0;
    double dDoneCpuMs = 0;
};

// Passes everything to the backend's site and watches the action status.
class CWatchingSite : public CDialogSite {
public:
    CWatchingSite(CDialogSite& inner, DIALOG_RUN& run) : m_inner(inner), m_run(run) {}

    void SetItemText(int nId, const std::wstring& strText) override {
        m_inner.SetItemText(nId, strText);
        if (nId == IDC_ACTION_STATUS && m_run.bClicked && !m_run.bUpToDate &&
            strText == L"FW up to date") {
            m_run.doneTime = STEADY::now();
            m_run.dDoneCpuMs = CpuMs();
            m_run.bUpToDate = true;
            m_inner.EndDialog(IDOK);
        }
    }
    void EnableItem(int nId, bool bEnable) override { m_inner.EnableItem(nId, bEnable); }
    void SetProgressRange(int nId, int nLow, int nHigh) override {
        m_inner.SetProgressRange(nId, nLow, nHigh);
    }
    void SetProgressPos(int nId, int nPos) override { m_inner.SetProgressPos(nId, nPos); }
    void SetTimer(std::uintptr_t nTimerId, std::uint32_t nMilliseconds) override {
        m_inner.SetTimer(nTimerId, nMilliseconds);
    }
    void KillTimer(std::uintptr_t nTimerId) override { m_inner.KillTimer(nTimerId); }
    // A failure box would wait for a user: note the text and end instead.
    int MessageBox(const std::wstring& strText, const std::wstring&, unsigned) override {
        m_run.strFailure = strText;
        m_inner.EndDialog(IDOK);
        return IDOK;
    }
    void EndDialog(int nResult) override { m_inner.EndDialog(nResult); }

private:
    CDialogSite& m_inner;
    DIALOG_RUN& m_run;
};

// Stands between the backend and CGui; clicks "Update FW" from the event
// loop once the dialog is up, as a user's click would arrive.
class CClickingClient : public CDialogClient {
public:
    CClickingClient(CDialogClient& inner, DIALOG_RUN& run) : m_inner(inner), m_run(run) {}

    void AttachSite(CDialogSite* pSite) override {
        m_pSite = pSite ? std::make_unique<CWatchingSite>(*pSite, m_run) : nullptr;
        m_inner.AttachSite(m_pSite.get());
    }
    bool OnInitDialog() override {
        const bool bResult = m_inner.OnInitDialog();
        // The timers die with m_context, so none fires after the dialog.
        if (m_run.nWaitMs > 0) {
            m_run.clickTime = STEADY::now();
            m_run.dClickCpuMs = CpuMs();
            QTimer::singleShot(static_cast<int>(m_run.nWaitMs), Qt::PreciseTimer, &m_context,
                               [this] { EndWait(); });
            return bResult;
        }
        QTimer::singleShot(0, &m_context, [this] { Click(); });
        QTimer::singleShot(DIALOG_GIVE_UP_MS, &m_context, [this] { GiveUp(); });
        return bResult;
    }
    void OnCommand(int nId) override { m_inner.OnCommand(nId); }
    void OnTimer(std::uintptr_t nTimerId) override { m_inner.OnTimer(nTimerId); }

private:
    void Click() {
        for (QWidget* pWidget : QApplication::allWidgets()) {
            auto* pButton = qobject_cast<QAbstractButton*>(pWidget);
            if (pButton && pButton->text() == QStringLiteral("Update FW")) {
                if (!pButton->isEnabled()) {
                    break;
                }
                m_run.clickTime = STEADY::now();
                m_run.nClickClockMs = Clock().NowMs();
                m_run.dClickCpuMs = CpuMs();
                m_run.bClicked = true;
                pButton->click();
                return;
            }
        }
        m_run.strFailure = L"no enabled \"Update FW\" button";
        if (m_pSite) {
            m_pSite->EndDialog(IDCANCEL);
        }
    }

    void EndWait() {
        m_run.doneTime = STEADY::now();
        m_run.dDoneCpuMs = CpuMs();
        m_run.bWaited = true;
        if (m_pSite) {
            m_pSite->EndDialog(IDOK);
        }
    }

    // An update that never completes must not hang the benchmark.
    void GiveUp() {
        m_run.strFailure = L"no \"FW up to date\" within the time allowed";
        if (m_pSite) {
            m_pSite->EndDialog(IDCANCEL);
        }
    }

    CDialogClient& m_inner;
    DIALOG_RUN& m_run;
    std::unique_ptr<CWatchingSite> m_pSite;
    QObject m_context;
};

class CClickingBackend : public CDialogBackend {
public:
    CClickingBackend(CDialogBackend& inner, DIALOG_RUN& run) : m_inner(inner), m_run(run) {}
    int RunModal(int nTemplateId, CDialogClient& client) override {
        CClickingClient clicking(client, m_run);
        return m_inner.RunModal(nTemplateId, clicking);
    }

private:
    CDialogBackend& m_inner;
    DIALOG_RUN& m_run;
};

} // namespace

int main() {
    // No display is needed: the real widgets, drawn offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const CPlatformServices platform;
    if (!platform.Ok()) {
        std::fprintf(stderr, "orvik-bench-dialog: out of memory\n");
        return 1;
    }
    // The platform's services with a simulated bus and a backend that
    // clicks for the user around the platform's own dialog.
    CSimDeviceLocks locks;
    const auto Simulated = [&platform, &locks](CSimBus& bus, CDialogBackend& dialogs) {
        HOST_SERVICES services = platform.Services();
        services.pHid = &bus;
        services.pDialogs = &dialogs;
        services.pLocks = &locks;
        return services;
    };
    CDialogBackend& qt = *platform.Services().pDialogs;
    CSimBus bus(Clock());
    SIM_FAULTS faults;
    faults.nReturnDelayMs = 0;
    bus.AddOrvik2(PRODUCT_ID_A, 0x0204, faults);

    DIALOG_RUN run;
    CClickingBackend backend(qt, run);
    int nResult = 0;
    {
        const CHostServicesScope services(Simulated(bus, backend));
        CGui dialog;
        nResult = dialog.DoModal();
    }

    if (!run.bClicked || !run.bUpToDate) {
        std::fprintf(stderr,
                     "orvik-bench-dialog: the update did not complete (dialog result %d)%s%ls\n",
                     nResult, run.strFailure.empty() ? "" : ": ", run.strFailure.c_str());
        return 1;
    }

    const std::vector<FEATURE_CALL> calls = FeatureCallsOf(bus.Record());
    const EXCHANGE_COUNT count = CountExchanges(calls, run.nClickClockMs);
    if (const std::string strUnexpected = UnexpectedExchanges(count); !strUnexpected.empty()) {
        std::fprintf(stderr, "orvik-bench-dialog: unexpected exchanges after the click: %s\n",
                     strUnexpected.c_str());
        return 1;
    }
    const double dWallMs =
        std::chrono::duration<double, std::milli>(run.doneTime - run.clickTime).count();
    const double dFloorMs = static_cast<double>(DialogFloorMs(count, DIALOG_SEARCHES));
    const double dRatio = dWallMs / dFloorMs;
    const double dCpuMs = run.dDoneCpuMs - run.dClickCpuMs;
    const double dPerBlockMs =
        static_cast<double>(count.nLastBlockMs - count.nFirstBlockMs) / (count.nBlocks - 1) -
        BLOCK_PERIOD_MS;
    const std::string strBlocks = std::to_string(count.nBlocks) + " blocks";

    PrintRow("Dialog update (Qt, offscreen, " + strBlocks + "): click to \"FW up to date\"",
             Fixed(dWallMs, 1) + " ms");
    PrintRow("Dialog update: floor (" + std::to_string(count.nStart) + " START, " + strBlocks +
                 " at one 10 ms tick each, " + std::to_string(count.nReset) + " RESET, 2000 ms, " +
                 std::to_string(RETURN_POLLS) + " quiet poll ticks, " +
                 std::to_string(DIALOG_SEARCHES) + " searching tick, " +
                 std::to_string(count.nIdentify) + " IDENTIFY)",
             Fixed(dFloorMs, 0) + " ms");
    PrintRow("Dialog update: wall / floor",
             Fixed(dRatio, 4) + " (+" + Fixed(dWallMs - dFloorMs, 1) + " ms)",
             "<= " + Fixed(DIALOG_RATIO_GOAL, 3), Met(dRatio <= DIALOG_RATIO_GOAL));
    PrintRow("Dialog update: CPU time / wall time (whole process)",
             Fixed(dCpuMs / dWallMs * 100, 2) + " % (" + Fixed(dCpuMs, 1) + " ms)");
    PrintRow("Dialog update: time per block beyond its 10 ms tick (" +
                 std::to_string(count.nBlocks - 1) + " gaps, 1 ms resolution)",
             Fixed(dPerBlockMs, 3) + " ms");

    // The dialog left open with no device: one search per poll tick, and
    // the thread asleep in between.
    CSimBus emptyBus(Clock());
    DIALOG_RUN wait;
    wait.nWaitMs = DIALOG_WAIT_MS;
    CClickingBackend waitingBackend(qt, wait);
    {
        const CHostServicesScope services(Simulated(emptyBus, waitingBackend));
        CGui waitingDialog;
        waitingDialog.DoModal();
    }
    if (!wait.bWaited) {
        std::fprintf(stderr, "orvik-bench-dialog: the waiting dialog did not run\n");
        return 1;
    }
    const double dWaitMs =
        std::chrono::duration<double, std::milli>(wait.doneTime - wait.clickTime).count();
    const double dWaitCpuMs = wait.dDoneCpuMs - wait.dClickCpuMs;
    PrintRow("Dialog waiting for a device (none attached, " + Fixed(dWaitMs / 1000, 1) +
                 " s of 100 ms poll ticks): CPU time / wall time",
             Fixed(dWaitCpuMs / dWaitMs * 100, 2) + " % (" + Fixed(dWaitCpuMs, 1) + " ms)");
    return 0;
}
