// CHostServicesScope: what a scope installs, and that its end puts back
// exactly what was installed before, however scopes nest.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <type_traits>

#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_power.h"
#include "platform/host_scope.h"
#include "tests/support/answering_dialogs.h"
#include "tests/support/memory_image_source.h"
#include "tests/support/quiet_runtime.h"

namespace {

static_assert(!std::is_copy_constructible_v<CHostServicesScope> &&
                  !std::is_copy_assignable_v<CHostServicesScope>,
              "a copy would put the same services back twice");

using SERVICE_ADDRESSES = std::array<const void*, 6>;

SERVICE_ADDRESSES AddressesOf(const HOST_SERVICES& services) {
    return {services.pHid,     services.pClock,   services.pImages,
            services.pRuntime, services.pDialogs, services.pPower};
}

SERVICE_ADDRESSES Installed() {
    return AddressesOf(HostServices());
}

// One object of each seam. Nothing calls them: a scope only holds addresses.
struct SERVICE_SET {
    CVirtualClock clock;
    CSimBus bus{clock};
    CMemoryImageSource images;
    CQuietRuntime runtime;
    CAnsweringDialogs dialogs{1};
    CSimPower power;

    HOST_SERVICES All() {
        return {.pHid = &bus,
                .pClock = &clock,
                .pImages = &images,
                .pRuntime = &runtime,
                .pDialogs = &dialogs,
                .pPower = &power};
    }
};

TEST(HostServicesScope, InstallsItsSetAndPutsBackWhatWasThere) {
    SERVICE_SET before;
    SERVICE_SET own;
    // Installed by other means than a scope: the scope restores it all the same.
    SetHostServices(before.All());
    {
        const CHostServicesScope scope(HOST_SERVICES{.pImages = &own.images});
        EXPECT_EQ(Installed(), AddressesOf(HOST_SERVICES{.pImages = &own.images}))
            << "the null members leave their seams empty";
    }
    EXPECT_EQ(Installed(), AddressesOf(before.All()));
    SetHostServices(HOST_SERVICES{});
}

TEST(HostServicesScope, OneServiceReplacesOnlyItsOwnSeam) {
    SERVICE_SET outer;
    SERVICE_SET own;
    const struct {
        const char* pszSeam;
        std::function<void(std::optional<CHostServicesScope>&)> fnReplace;
        std::size_t nMember; // its place in HOST_SERVICES
    } cases[] = {
        {"HID host", [&](auto& scope) { scope.emplace(own.bus); }, 0},
        {"clock", [&](auto& scope) { scope.emplace(own.clock); }, 1},
        {"images", [&](auto& scope) { scope.emplace(own.images); }, 2},
        {"runtime", [&](auto& scope) { scope.emplace(own.runtime); }, 3},
        {"dialogs", [&](auto& scope) { scope.emplace(own.dialogs); }, 4},
        {"power", [&](auto& scope) { scope.emplace(own.power); }, 5},
    };
    const CHostServicesScope outerScope(outer.All());
    for (const auto& c : cases) {
        SERVICE_ADDRESSES expected = AddressesOf(outer.All());
        expected[c.nMember] = AddressesOf(own.All())[c.nMember];
        {
            std::optional<CHostServicesScope> scope;
            c.fnReplace(scope);
            EXPECT_EQ(Installed(), expected) << c.pszSeam;
        }
        EXPECT_EQ(Installed(), AddressesOf(outer.All())) << c.pszSeam;
    }
}

TEST(HostServicesScope, NestedScopesRestoreTheOuterServices) {
    SERVICE_SET outer;
    SERVICE_SET middle;
    SERVICE_SET inner;
    const SERVICE_ADDRESSES atStart = Installed();
    {
        const CHostServicesScope outerScope(outer.All());
        {
            const CHostServicesScope middleScope(middle.dialogs);
            {
                const CHostServicesScope innerScope(inner.All());
                EXPECT_EQ(Installed(), AddressesOf(inner.All()));
            }
            HOST_SERVICES expected = outer.All();
            expected.pDialogs = &middle.dialogs;
            EXPECT_EQ(Installed(), AddressesOf(expected));
        }
        EXPECT_EQ(Installed(), AddressesOf(outer.All()));
    }
    EXPECT_EQ(Installed(), atStart);
}

// A fixture's services and one derived from it that puts another dialog
// backend in (as the Qt dialog's tests do with the toolkit's): members end
// in reverse order, so the derived scope ends first.
class CFixtureServices {
public:
    SERVICE_SET m_services;
    CHostServicesScope m_scope{m_services.All()};
};

class CDialogReplacingFixture : public CFixtureServices {
public:
    CAnsweringDialogs m_otherDialogs{2};
    CHostServicesScope m_dialogScope{m_otherDialogs};
};

TEST(HostServicesScope, FixtureThatReplacesTheDialogsKeepsTheOtherServices) {
    SERVICE_SET before;
    const CHostServicesScope beforeScope(before.All());
    std::optional<CDialogReplacingFixture> fixture;
    fixture.emplace();
    HOST_SERVICES expected = fixture->m_services.All();
    expected.pDialogs = &fixture->m_otherDialogs;
    EXPECT_EQ(Installed(), AddressesOf(expected));
    fixture.reset();
    EXPECT_EQ(Installed(), AddressesOf(before.All()));
}

} // namespace
