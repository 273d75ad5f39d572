// The update dialog end to end on the Linux host's own services: the Qt
// dialog offscreen, the hidapi host, the real clock, the built-in images,
// and an Orvik2 model behind a testbed node. The user is a timer in the
// dialog's own loop that acts on what the dialog shows.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "device/chid.h"
#include "firmware/orvik_defs.h"
#include "gui/app.h"
#include "gui/gui.h"
#include "gui/resource.h"
#include "hosts/linux/qt/qt_dialog_backend.h"
#include "platform/platform_services.h"
#include "tests/support/qt_user.h"
#include "tests/umockdev/umock_bus.h"

// The system font library that Qt loads keeps a few allocations to the end.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// How long the user waits for the state it needs before it gives up: the
// update itself takes about 5 s of real pauses.
constexpr qint64 GIVE_UP_MS = 60000;

TEST(QtDialogOnTestbed, UpdatesTheDeviceItFound) {
    CUmockBus bus;
    const int nDevice = bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    bus.Plug();

    // The Qt backend itself, not the module that loads it.
    std::unique_ptr<CDialogBackend> pDialogs = CreateQtDialogBackend();
    std::optional<CPlatformServices> services(std::in_place,
                                              HOST_SERVICES{.pDialogs = pDialogs.get()});
    ASSERT_TRUE(services->Ok());
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_TRUE(EnsureQtApplication());

    CQtUpdateUser user(GIVE_UP_MS);
    user.Start();
    {
        CGui gui;
        EXPECT_EQ(gui.DoModal(), IDOK);
    }
    user.Stop();
    delete g_pDialogHid;
    g_pDialogHid = nullptr;
    services.reset();

    EXPECT_EQ(user.Seen().strFound, "Device Connected - FW Version:  2.04");
    EXPECT_EQ(user.Seen().strReadyAction, "FW ready to update");
    EXPECT_TRUE(user.Seen().bUpToDate);
    EXPECT_TRUE(bus.Orvik2(nDevice).HasValidImage());
    EXPECT_EQ(bus.Orvik2(nDevice).Version(), 0x0205);
    EXPECT_EQ(bus.Orvik2(nDevice).ResetCount(), 1);
    EXPECT_EQ(bus.Arrivals(nDevice), 2);
}

} // namespace
