// The update dialog driven by the input: clicks on "Update FW", timer ticks
// in virtual time, the device unplugged and plugged back, closing, against a
// device as the simulator attaches it, with any fault the simulator has.
// After every step the dialog must keep its own rules: never both timers at
// once, "Update FW" disabled while a timer runs, a progress bar below 100, no
// handle left open, a device that restarted only ever holding the whole
// image, and nothing sent while the device's lock cannot be had.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>

#include "device/chid.h"
#include "firmware/builtin_images.h"
#include "firmware/orvik_defs.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/sim_picks.h"
#include "gui/gui.h"
#include "gui/resource.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device_lock.h"
#include "hosts/sim/sim_options.h"
#include "hosts/sim/sim_orvik2.h"
#include "platform/host_scope.h"
#include "tests/support/fake_dialog_backend.h"
#include "tests/support/quiet_runtime.h"

namespace {

constexpr int MAX_STEPS = 1500;

void CheckRules(CFakeDialogBackend& dialog, CSimBus& bus, int nDevice, bool bLockUnavailable) {
    FUZZ_CHECK(!(dialog.TimerRunning(IDT_DEVICE_POLL) && dialog.TimerRunning(IDT_DOWNLOAD)),
               "both timers run at once");
    if (dialog.RunningTimers() > 0) {
        FUZZ_CHECK(!dialog.Enabled(IDC_UPDATE_FW), "Update FW enabled while a timer runs");
    }
    FUZZ_CHECK(dialog.ProgressPos() >= 0 && dialog.ProgressPos() < 100,
               "a progress position outside 0 to 99");
    FUZZ_CHECK(bus.OpenHandleCount() <= 2, "handles left open besides the connection's two");
    FUZZ_CHECK(bus.BadCloseCount() == 0, "a handle closed twice");
    FUZZ_CHECK(!bLockUnavailable || bus.Record().empty(),
               "a device spoken to while its lock cannot be had");
    if (nDevice >= 0) {
        const CSimOrvik2& device = bus.Orvik2(nDevice);
        if (device.ReceivedReset()) {
            FUZZ_CHECK(device.HasValidImage(), "the device restarted without a whole image");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    FuzzedDataProvider input(pData, nSize);
    CVirtualClock clock;
    CSimBus bus(clock);
    // One device as the simulator attaches it (split, further interfaces, a
    // serial), with the faults of an Orvik2; none one time in six (a dialog
    // without a device polls until the steps run out).
    CSimDeviceLocks locks;
    bool bLockUnavailable = false;
    if (input.ConsumeIntegralInRange<int>(0, 5) != 0) {
        const SIM_OPTIONS options = ConsumeSimBus(input, 1, 1);
        AttachSimDevices(options, bus);
        locks.SetUnavailable(options.strLockUnavailable);
        bLockUnavailable = !options.strLockUnavailable.empty();
    }
    int nDevice = -1;  // the Orvik2
    int nPlugged = -1; // the device the input plugs and unplugs
    if (bus.DeviceCount() > 0) {
        nPlugged = 0;
        if (auto* pOrvik = dynamic_cast<CSimOrvik2*>(&bus.Device(0))) {
            pOrvik->Faults() = ConsumeSimFaults(input);
            nDevice = 0;
        }
    }
    if (nPlugged >= 0 && input.ConsumeBool()) {
        bus.Device(nPlugged).Unplug();
    }

    std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    CQuietRuntime runtime(L"/fuzz/orvik-update");
    CFakeDialogBackend dialogs(&clock);
    dialogs.SetMessageBoxHandler([](const FAKE_DIALOG_EVENT& box) {
        const std::wstring strStart = L"Programming failure, Device reports ";
        const std::wstring strEnd = L" error";
        const std::wstring& str = box.strText;
        FUZZ_CHECK(str.size() > strStart.size() + strEnd.size() && str.rfind(strStart, 0) == 0 &&
                       str.compare(str.size() - strEnd.size(), strEnd.size(), strEnd) == 0,
                   "a failure box with another text");
        return IDOK;
    });
    const CHostServicesScope services(
        HOST_SERVICES{&bus, &clock, pImages.get(), &runtime, &dialogs, &locks});

    dialogs.SetScript([&](CFakeDialogBackend& dialog) {
        CheckRules(dialog, bus, nDevice, bLockUnavailable);
        for (int nStep = 0; nStep < MAX_STEPS && dialog.IsOpen(); ++nStep) {
            // Once the input is used up, time runs on until nothing is left to do.
            const int nAction =
                input.remaining_bytes() > 0 ? input.ConsumeIntegralInRange<int>(0, 7) : 0;
            switch (nAction) {
            case 4:
                dialog.Click(IDC_UPDATE_FW);
                break;
            case 5:
                if (nPlugged >= 0) {
                    CSimDevice& device = bus.Device(nPlugged);
                    device.IsPresent() ? device.Unplug() : device.Plug();
                }
                break;
            case 6:
                dialog.Tick(IDT_DEVICE_POLL);
                break;
            case 7:
                if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
                    dialog.Close();
                }
                break;
            default:
                if (!dialog.Step() && input.remaining_bytes() == 0) {
                    nStep = MAX_STEPS;
                }
                break;
            }
            CheckRules(dialog, bus, nDevice, bLockUnavailable);
        }
    });
    {
        CGui gui;
        gui.DoModal();
    }
    CheckRules(dialogs, bus, nDevice, bLockUnavailable);

    // The dialog's connection outlives a dialog; it must not outlive this bus.
    delete g_pDialogHid;
    g_pDialogHid = nullptr;
    FUZZ_CHECK(bus.OpenHandleCount() == 0, "handles left open after the connection was destroyed");
    return 0;
}
