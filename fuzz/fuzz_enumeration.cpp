// Discovery over interface lists made from the input: any vendor, product,
// version, usage and 100-byte strings, and any step that may fail (the
// detail record, the open, the attributes, the strings, the capabilities,
// the second open). A few enumerations run on one connection, as the front
// ends repeat them. Interfaces belong to one of a few physical devices, or
// to one the host cannot name. Each result is held against a plain walk of the same
// list, and every handle opened must be closed unless it is the selection's.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "device/chid.h"
#include "fuzz/fuzz_support.h"
#include "hosts/sim/sim_bus.h"
#include "platform/host_scope.h"
#include "tests/support/quiet_runtime.h"

namespace {

// Bytes of the serial the host holds: more than any reader's buffer.
constexpr std::size_t SERIAL_BYTES = 300;

// One made interface, shared by both sides of the comparison: CListHost answers host calls from
// it, and Walk and ListWalk predict the outcome from it. Each failure flag breaks one host call,
// so a new field must be honoured by the host and by the walks alike or the two will disagree.
struct FUZZ_INTERFACE {
    bool bEnumFails = false;
    // 0 stands for a size query that yields nothing. A nonzero size must hold at least the four
    // bytes of list index that GetDetail stores in the record.
    std::uint32_t nDetailSize = 16;
    bool bDetailFails = false;
    bool bOpenFails = false;
    bool bSecondOpenFails = false;
    bool bAttributesFail = false;
    HID_ATTRIBUTES attributes{HID_ATTRIBUTES_SIZE, 0, 0, 0};
    bool bManufacturerFails = false;
    bool bProductFails = false;
    // UTF-16 code units with the low byte at the even offset. The input may fill all 100 bytes, so
    // a terminator is not guaranteed.
    std::uint8_t byManufacturer[100] = {};
    std::uint8_t byProduct[100] = {};
    bool bSerialFails = false;
    std::uint8_t bySerial[SERIAL_BYTES] = {};
    bool bCapsFail = false;
    std::uint16_t nUsage = 0;
    // The physical device: 1 to 3, or 0 for one the host cannot name.
    int nDevice = 1;
};

// An empty key means unknown, not equal: two interfaces with empty keys must not be taken for the
// same device, so callers test for empty before comparing. nDevice 2 gives "device 2".
std::string DeviceKey(const FUZZ_INTERFACE& item) {
    return item.nDevice == 0 ? std::string() : "device " + std::to_string(item.nDevice);
}

// The order of the reads fixes what the bytes of an input mean, so moving or adding one changes
// what stored inputs do. Once the input runs out, ranged reads return their minimum, so the tests
// against 0 come out true and such an interface has bEnumFails set, which ends the walk there.
FUZZ_INTERFACE ReadInterface(FuzzedDataProvider& input) {
    FUZZ_INTERFACE item;
    item.bEnumFails = input.ConsumeIntegralInRange<int>(0, 15) == 0;
    item.nDetailSize = input.ConsumeIntegralInRange<int>(0, 15) == 0
                           ? 0
                           : input.ConsumeIntegralInRange<std::uint32_t>(8, 64);
    item.bDetailFails = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    item.bOpenFails = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    item.bSecondOpenFails = input.ConsumeIntegralInRange<int>(0, 3) == 0;
    item.bAttributesFail = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    // Vendor and product are steered towards the family's IDs. Two free 16-bit values would almost
    // never match, and the walk would seldom get past the attributes.
    item.attributes.VendorID =
        input.ConsumeBool() ? DEVICE_VENDOR_ID : input.ConsumeIntegral<std::uint16_t>();
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        item.attributes.ProductID = PRODUCT_ID_A;
        break;
    case 1:
        item.attributes.ProductID = PRODUCT_ID_B;
        break;
    default:
        item.attributes.ProductID = input.ConsumeIntegral<std::uint16_t>();
    }
    item.attributes.VersionNumber = input.ConsumeIntegral<std::uint16_t>();
    item.bManufacturerFails = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    item.bProductFails = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    // ConsumeBytes returns fewer bytes when the input is short. The rest of the array keeps its
    // zeros, and the limit of 100 keeps the copy inside it.
    std::vector<std::uint8_t> text = input.ConsumeBytes<std::uint8_t>(100);
    std::copy(text.begin(), text.end(), item.byManufacturer);
    text = input.ConsumeBytes<std::uint8_t>(100);
    std::copy(text.begin(), text.end(), item.byProduct);
    item.bSerialFails = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    text = input.ConsumeBytes<std::uint8_t>(SERIAL_BYTES);
    std::copy(text.begin(), text.end(), item.bySerial);
    item.bCapsFail = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    // Usage 0 is the one a search selects, so about half of the interfaces get it outright.
    item.nUsage = input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint16_t>();
    // Only four values for up to six interfaces, so several often share one device, which is the
    // case the identity rule depends on.
    item.nDevice = input.ConsumeIntegralInRange<int>(0, 3);
    return item;
}

// The 8-bit text the connection must hold for a string of UTF-16 code units.
std::string Narrowed(const std::uint8_t (&byText)[100]) {
    // Only the low byte of each unit is kept. The bytes 41 00 42 01 00 00 give "AB": the 01 is
    // dropped and the zero at offset 4 ends the text.
    std::string str(1, static_cast<char>(byText[0]));
    if (byText[0] == 0) {
        return "";
    }
    // The last unit read is k = 49 at offset 98, so text without a terminator yields 50
    // characters. A unit such as 0x0100 also ends the text, because its low byte is zero.
    for (int k = 1; k <= 49 && byText[2 * k] != 0; ++k) {
        str.push_back(static_cast<char>(byText[2 * k]));
    }
    return str;
}

// What one enumeration of a list must yield.
struct EXPECTED {
    // The indexes below refer to the list given to Walk, and -1 means there is no such interface.
    bool bFound = false;
    int nSelected = -1;
    int nFirstFamily = -1;
    // The interface whose identity the connection must hold: the first
    // family interface of the selected interface's device, else the first
    // family interface listed.
    int nIdentity = -1;
    // The highest index whose open is attempted, whether or not that open succeeds.
    int nLastOpened = -1;
};

bool IsFamily(const FUZZ_INTERFACE& item) {
    return item.attributes.VendorID == DEVICE_VENDOR_ID &&
           (item.attributes.ProductID == PRODUCT_ID_A || item.attributes.ProductID == PRODUCT_ID_B);
}

// Predicts one search in two passes. The first goes down the list to the first family interface
// with readable capabilities and usage 0. The second looks back from there for the interface that
// supplies the identity.
EXPECTED Walk(const std::vector<FUZZ_INTERFACE>& list) {
    EXPECTED expected;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const FUZZ_INTERFACE& item = list[i];
        // A failed enumeration step looks to the caller like the end of the list, so nothing
        // behind it can be reached. The failures further down cost only the one interface.
        if (item.bEnumFails) {
            break;
        }
        if (item.nDetailSize == 0 || item.bDetailFails) {
            continue;
        }
        // Set before the open's outcome is looked at, since CListHost::Open also counts attempts
        // that fail.
        expected.nLastOpened = i;
        if (item.bOpenFails || item.bAttributesFail || !IsFamily(item)) {
            continue;
        }
        if (expected.nFirstFamily < 0) {
            expected.nFirstFamily = i;
        }
        if (!item.bCapsFail && item.nUsage == 0) {
            expected.bFound = true;
            expected.nSelected = i;
            break;
        }
    }
    // Without a selection the first family interface still supplies the identity, so a search that
    // finds nothing can leave a version and product recorded.
    expected.nIdentity = expected.nFirstFamily;
    if (expected.bFound) {
        expected.nIdentity = expected.nSelected;
        const std::string strDevice = DeviceKey(list[expected.nSelected]);
        // Say 0 is a family interface of device 1, 1 one of device 2 with usage 6, and 2 one of
        // device 2 with usage 0. Then 2 is selected, nFirstFamily is 0 and the identity comes from
        // 1. With an empty key the loop does not run and the selected interface keeps its own
        // identity.
        for (int i = 0; i < expected.nSelected && !strDevice.empty(); ++i) {
            const FUZZ_INTERFACE& item = list[i];
            if (item.nDetailSize != 0 && !item.bDetailFails && !item.bOpenFails &&
                !item.bAttributesFail && IsFamily(item) && DeviceKey(item) == strDevice) {
                expected.nIdentity = i;
                break;
            }
        }
    }
    return expected;
}

// What ListDevices must yield for a list: one entry per physical device
// (an interface the host cannot name is one of its own) that has an
// interface a search could select, in the order of the first such
// interface, with the serial of the device's first family interface.
std::vector<std::wstring> ListWalk(const std::vector<FUZZ_INTERFACE>& list) {
    // Tells whether an interface can supply an identity. Capabilities and usage are left out on
    // purpose, because an interface that cannot be selected may still be the first of its device.
    const auto Usable = [](const FUZZ_INTERFACE& item) {
        return item.nDetailSize != 0 && !item.bDetailFails && !item.bOpenFails &&
               !item.bAttributesFail && IsFamily(item);
    };
    // Unnamed interfaces get a key from their position, such as "interface 4", so that two of them
    // are not merged into one entry.
    const auto KeyOf = [&list](int i) {
        const std::string strKey = DeviceKey(list[i]);
        return strKey.empty() ? "interface " + std::to_string(i) : strKey;
    };
    std::vector<std::string> keys;
    std::vector<std::wstring> serials;
    for (int i = 0; i < static_cast<int>(list.size()) && !list[i].bEnumFails; ++i) {
        const FUZZ_INTERFACE& item = list[i];
        // A device enters keys only at its first selectable interface. An earlier interface with
        // another usage neither lists the device nor blocks it from being listed later.
        if (!Usable(item) || item.bCapsFail || item.nUsage != 0 ||
            std::find(keys.begin(), keys.end(), KeyOf(i)) != keys.end()) {
            continue;
        }
        keys.push_back(KeyOf(i));
        int nIdentity = i;
        // Looks for an earlier family interface of the same device. The key test keeps an unnamed
        // interface from matching another unnamed one.
        for (int k = 0; k < i && !DeviceKey(item).empty(); ++k) {
            if (Usable(list[k]) && DeviceKey(list[k]) == DeviceKey(item)) {
                nIdentity = k;
                break;
            }
        }
        const FUZZ_INTERFACE& identity = list[nIdentity];
        // A failed serial read gives an empty serial; no other interface of the device is tried in
        // its place.
        serials.push_back(identity.bSerialFails
                              ? std::wstring()
                              : DecodeDeviceSerial(identity.bySerial, DEVICE_SERIAL_SIZE));
    }
    return serials;
}

// A host that answers from the list and checks how it is called. The list index travels inside the
// detail record: GetDetail writes it, Open reads it back and ties it to the new handle in m_open,
// and later calls find their interface through Opened.
class CListHost : public CHidHost {
public:
    // Starts a new round: the highest open and the first handles are forgotten, so the next open
    // of each interface counts as its first. m_open is kept, because a connection may still hold
    // handles from the round before and they must be closed in the end.
    void SetList(std::vector<FUZZ_INTERFACE> list) {
        m_list = std::move(list);
        m_nLastOpened = -1;
        m_firstHandle.clear();
    }

    const char* Name() const override { return "fuzz"; }
    HID_SET OpenSet() override {
        FUZZ_CHECK(m_hOpenSet == HID_SET_NONE, "a second set taken before the first was released");
        // Set numbers count up and are not handed out again, so a set released earlier cannot pass
        // for the current one.
        m_hOpenSet = ++m_hLastSet;
        return m_hOpenSet;
    }
    void CloseSet(HID_SET hSet) override {
        FUZZ_CHECK(hSet == m_hOpenSet, "a set released that is not the one taken");
        m_hOpenSet = HID_SET_NONE;
    }
    bool EnumInterface(HID_SET hSet, std::uint32_t nIndex) override {
        FUZZ_CHECK(hSet == m_hOpenSet && hSet != HID_SET_NONE, "a walk on a set not taken");
        return nIndex < m_list.size() && !m_list[nIndex].bEnumFails;
    }
    std::uint32_t GetDetailSize(HID_SET hSet, std::uint32_t nIndex) override {
        FUZZ_CHECK(hSet == m_hOpenSet && nIndex < m_list.size(), "a detail size outside the set");
        return m_list[nIndex].nDetailSize;
    }
    bool GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail,
                   std::uint32_t nSize) override {
        FUZZ_CHECK(hSet == m_hOpenSet && nIndex < m_list.size(), "a detail record outside the set");
        const FUZZ_INTERFACE& item = m_list[nIndex];
        FUZZ_CHECK(nSize == item.nDetailSize, "a detail buffer of another size than asked for");
        if (item.bDetailFails) {
            return false;
        }
        // The whole record is written: a smaller buffer is an overrun.
        std::memset(pDetail, 0x5A, nSize);
        // Overwrites the start of the fill pattern with the index that Open and PhysicalDeviceKey
        // take out again.
        std::memcpy(pDetail, &nIndex, sizeof(nIndex));
        return true;
    }
    std::string PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) override {
        std::uint32_t nIndex = 0;
        FUZZ_CHECK(nSize >= sizeof(nIndex), "a device asked for with a truncated detail record");
        std::memcpy(&nIndex, pDetail, sizeof(nIndex));
        FUZZ_CHECK(nIndex < m_list.size(), "a device asked for of a record that was not filled");
        return DeviceKey(m_list[nIndex]);
    }
    HID_HANDLE Open(const void* pDetail, std::uint32_t nSize) override {
        std::uint32_t nIndex = 0;
        FUZZ_CHECK(nSize >= sizeof(nIndex), "an open with a truncated detail record");
        std::memcpy(&nIndex, pDetail, sizeof(nIndex));
        FUZZ_CHECK(nIndex < m_list.size() && nSize == m_list[nIndex].nDetailSize,
                   "an open of a record that was not filled");
        const FUZZ_INTERFACE& item = m_list[nIndex];
        m_nLastOpened = std::max(m_nLastOpened, static_cast<int>(nIndex));
        // First means first since SetList. bSecondOpenFails applies only to later opens, which
        // lets an interface be selected and then refuse the second handle.
        const bool bFirst = m_firstHandle.find(nIndex) == m_firstHandle.end();
        if (item.bOpenFails || (!bFirst && item.bSecondOpenFails)) {
            if (bFirst) {
                // A failed first open is recorded too, so m_firstHandle tells that an interface
                // was tried, not that it opened.
                m_firstHandle[nIndex] = HID_INVALID_HANDLE;
            }
            return HID_INVALID_HANDLE;
        }
        // The counter starts at 0x40, so the first handle is 0x41. Values are not reused, so a
        // call on a closed handle cannot land on a newer one.
        HID_HANDLE hHandle = ++m_hLastHandle;
        m_open[hHandle] = nIndex;
        if (bFirst) {
            m_firstHandle[nIndex] = hHandle;
        }
        return hHandle;
    }
    // Both values for no handle are accepted and ignored. For others erase returns 1 only while
    // the handle is open, so a second close trips the check.
    void Close(HID_HANDLE hDevice) override {
        if (hDevice == HID_HANDLE_NONE || hDevice == HID_INVALID_HANDLE) {
            return;
        }
        FUZZ_CHECK(m_open.erase(hDevice) == 1, "a handle closed that is not open");
    }
    bool GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) override {
        const FUZZ_INTERFACE& item = Opened(hDevice);
        // The caller has to set Size before the call; the whole record is overwritten afterwards.
        FUZZ_CHECK(pAttributes->Size == HID_ATTRIBUTES_SIZE, "attribute record without its size");
        if (item.bAttributesFail) {
            return false;
        }
        *pAttributes = item.attributes;
        return true;
    }
    bool GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                   std::uint32_t nLength) override {
        const FUZZ_INTERFACE& item = Opened(hDevice);
        if (nKind == HID_STRING_MANUFACTURER) {
            return FillString(item.bManufacturerFails, item.byManufacturer, pBuffer, nLength);
        }
        if (nKind == HID_STRING_PRODUCT) {
            return FillString(item.bProductFails, item.byProduct, pBuffer, nLength);
        }
        FUZZ_CHECK(nKind == HID_STRING_SERIAL_NUMBER, "a string of no known kind");
        if (item.bSerialFails) {
            return false;
        }
        // Keeps the copy below from reading past bySerial.
        FUZZ_CHECK(nLength <= SERIAL_BYTES, "a serial buffer longer than the host's");
        std::memcpy(pBuffer, item.bySerial, nLength);
        return true;
    }
    bool GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) override {
        const FUZZ_INTERFACE& item = Opened(hDevice);
        if (item.bCapsFail) {
            return false;
        }
        *pCaps = HID_CAPS{item.nUsage, 1, 8, 8, 40};
        return true;
    }
    bool SetFeature(HID_HANDLE, std::uint8_t*, std::uint32_t) override {
        FUZZ_CHECK(false, "a feature report sent during discovery");
        return false;
    }
    bool GetFeature(HID_HANDLE, std::uint8_t*, std::uint32_t) override {
        FUZZ_CHECK(false, "a feature report fetched during discovery");
        return false;
    }
    std::wstring LastErrorText() override { return L"The device is not connected.\r\n"; }

    std::vector<FUZZ_INTERFACE> m_list;
    // Open handles, each with the index of its interface in m_list.
    std::map<HID_HANDLE, std::uint32_t> m_open;
    // For each index tried since SetList, the result of its first open, which may be
    // HID_INVALID_HANDLE.
    std::map<std::uint32_t, HID_HANDLE> m_firstHandle;
    int m_nLastOpened = -1;
    HID_SET m_hOpenSet = HID_SET_NONE;

private:
    // The reference points into m_list and is good only until the next SetList.
    const FUZZ_INTERFACE& Opened(HID_HANDLE hDevice) {
        auto it = m_open.find(hDevice);
        FUZZ_CHECK(it != m_open.end(), "a call on a handle that is not open");
        return m_list[it->second];
    }

    static bool FillString(bool bFails, const std::uint8_t (&byText)[100], void* pBuffer,
                           std::uint32_t nLength) {
        FUZZ_CHECK(nLength <= 100, "a string buffer longer than the connection's");
        if (bFails) {
            return false;
        }
        std::memcpy(pBuffer, byText, nLength);
        return true;
    }

    HID_SET m_hLastSet = HID_SET_NONE;
    HID_HANDLE m_hLastHandle = 0x40;
};

bool HeldOpen(HID_HANDLE hHandle) {
    return hHandle != HID_HANDLE_NONE && hHandle != HID_INVALID_HANDLE;
}

void CheckText(const char* pszHeld, std::size_t nBuffer, const std::string& strExpected,
               const char* pszWhat) {
    // Has to come before the comparison, which reads pszHeld up to its terminator and would run
    // past the buffer if there were none.
    FUZZ_CHECK(std::memchr(pszHeld, 0, nBuffer) != nullptr, pszWhat);
    FUZZ_CHECK(strExpected == pszHeld, pszWhat);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    FuzzedDataProvider input(pData, nSize);
    CListHost host;
    CVirtualClock clock;
    CQuietRuntime runtime(L"/fuzz/orvik-update");
    // Declared after the host, clock and runtime it points to, so it is destroyed before them.
    const CHostServicesScope services(
        HOST_SERVICES{.pHid = &host, .pClock = &clock, .pRuntime = &runtime});

    {
        // The inner scope destroys the connection while the host still exists, so that m_open can
        // be checked for handles the destructor did not close.
        CHID hid;
        const int nEnumerations = input.ConsumeIntegralInRange<int>(1, 3);
        for (int n = 0; n < nEnumerations; ++n) {
            std::vector<FUZZ_INTERFACE> list(input.ConsumeIntegralInRange<std::size_t>(0, 6));
            for (FUZZ_INTERFACE& item : list) {
                item = ReadInterface(input);
            }
            host.SetList(list);
            const EXPECTED expected = Walk(list);
            // Taken before the search because one that selects nothing must leave the handles of
            // an earlier success as they were.
            const HID_HANDLE hDeviceBefore = hid.m_hDevice;
            const HID_HANDLE hControlBefore = hid.m_hControl;

            const bool bFound = hid.FindDevice() != 0;

            FUZZ_CHECK(bFound == expected.bFound, "a result other than the walk's");
            FUZZ_CHECK(host.m_hOpenSet == HID_SET_NONE, "the set was not released");
            // Only an upper bound: it catches a search that goes on after its selection, not one
            // that skips an interface.
            FUZZ_CHECK(host.m_nLastOpened <= expected.nLastOpened,
                       "an interface opened after the update interface");
            if (expected.nIdentity >= 0) {
                const FUZZ_INTERFACE& first = list[expected.nIdentity];
                FUZZ_CHECK(hid.m_nVersion == first.attributes.VersionNumber,
                           "a version other than that of the first family interface of the device");
                FUZZ_CHECK(hid.m_nVendorId == DEVICE_VENDOR_ID, "identity not marked recorded");
                FUZZ_CHECK(hid.m_nProductId == first.attributes.ProductID, "another product ID");
                CheckText(hid.m_szManufacturer, sizeof(hid.m_szManufacturer),
                          first.bManufacturerFails ? "" : Narrowed(first.byManufacturer),
                          "manufacturer text");
                CheckText(hid.m_szProduct, sizeof(hid.m_szProduct),
                          first.bProductFails ? "" : Narrowed(first.byProduct), "product text");
            } else {
                FUZZ_CHECK(hid.m_nVersion == 0 && hid.m_nVendorId == 0 && hid.m_nProductId == 0,
                           "an identity kept from an earlier enumeration");
            }

            if (bFound) {
                const FUZZ_INTERFACE& selected = list[expected.nSelected];
                FUZZ_CHECK(hid.m_hDevice == host.m_firstHandle[expected.nSelected],
                           "the held handle is not the update interface's first open");
                FUZZ_CHECK(hid.m_nMatchedProductId == selected.attributes.ProductID,
                           "the matched product is not the update interface's");
                // The two sides must be opposites: a failing second open leaves no control handle,
                // and a working one leaves it held. Either way the device still counts as found.
                FUZZ_CHECK(selected.bSecondOpenFails != HeldOpen(hid.m_hControl),
                           "the second handle does not follow its open");
            } else {
                FUZZ_CHECK(hid.m_hDevice == hDeviceBefore && hid.m_hControl == hControlBefore,
                           "held handles changed by an enumeration that selected nothing");
            }
            // At most two. As m_open spans the enumerations, this also catches handles of an
            // earlier selection that were replaced without being closed.
            std::size_t nHeld =
                (HeldOpen(hid.m_hDevice) ? 1 : 0) + (HeldOpen(hid.m_hControl) ? 1 : 0);
            FUZZ_CHECK(host.m_open.size() == nHeld, "handles left open besides the held ones");
            for (HID_HANDLE hHeld : {hid.m_hDevice, hid.m_hControl}) {
                if (HeldOpen(hHeld)) {
                    FUZZ_CHECK(host.m_open.count(hHeld) == 1, "a held handle that is not open");
                }
            }
        }
    }
    FUZZ_CHECK(host.m_open.empty(), "handles left open after the connection was destroyed");

    // A listing of the last list: every device once, holding nothing. Each
    // walk below starts with the list's opens unused (a second open may fail).
    {
        // SetList takes its argument by value, so the list is copied before the member is assigned
        // and passing the host its own list works.
        host.SetList(host.m_list);
        CHID lister;
        const std::vector<FAMILY_DEVICE> devices = lister.ListDevices();
        const std::vector<std::wstring> expected = ListWalk(host.m_list);
        FUZZ_CHECK(devices.size() == expected.size(), "a listing of other devices than the walk's");
        for (std::size_t i = 0; i < devices.size() && i < expected.size(); ++i) {
            FUZZ_CHECK(devices[i].strSerial == expected[i], "a serial not the device's own");
            FUZZ_CHECK(devices[i].strSerial.size() <= DEVICE_SERIAL_MAX_UNITS,
                       "a serial longer than a USB string");
        }
        FUZZ_CHECK(host.m_open.empty(), "handles left open by a listing");
        FUZZ_CHECK(host.m_hOpenSet == HID_SET_NONE, "the set of a listing was not released");
        // A connection bound to the first device selects what an unbound
        // search selects.
        if (!devices.empty()) {
            CHID unbound;
            CHID bound;
            // Binds the search by the key ListDevices returned, so the key must still name the
            // same device in a separate walk.
            bound.m_strWantedDevice = devices[0].strKey;
            host.SetList(host.m_list);
            const bool bUnbound = unbound.FindDevice() != 0;
            // Without this reset the bound search would make the second open of the interface that
            // unbound already holds, and bSecondOpenFails would make it miss the device.
            host.SetList(host.m_list);
            const bool bBound = bound.FindDevice() != 0;
            FUZZ_CHECK(bUnbound && bBound, "a listed device that a search does not find");
            // Both connections hold their own handles at this point, so the list indexes are
            // compared and not the handles. The count comes first because operator[] would add an
            // entry for a handle that is not there.
            FUZZ_CHECK(host.m_open.count(bound.m_hDevice) == 1 &&
                           host.m_open[bound.m_hDevice] == host.m_open[unbound.m_hDevice],
                       "the first device listed is not the one a search selects");
        }
    }
    return 0;
}
