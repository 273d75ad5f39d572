// How an update's time grows with the image, block by block: whole
// command-line runs (`/s`, in this process, so no start-up is counted) in real
// time against the simulated Orvik2-A, with images of 1 to 6 KiB made from the
// built-in one (its body, repeated where the image is longer, then its device
// descriptor, so that the device takes the image and comes back at 2.05).
//
//   orvik-bench-growth

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/line_fit.h"
#include "bench/protocol_floor.h"
#include "bench/sim_record.h"
#include "bench/table.h"
#include "cli/entry.h"
#include "firmware/firmware_image.h"
#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device_lock.h"
#include "platform/host_scope.h"
#include "platform/platform_services.h"
#include "tests/support/memory_image_source.h"

namespace {

constexpr std::uint32_t DESCRIPTOR_SIZE = 18;
const std::vector<std::uint32_t> IMAGE_SIZES = {1024, 2048, 4096, 6144};
// The device is back before the first search when it returns at once.
constexpr std::uint32_t GROWTH_SEARCHES = 1;

// An image of nSize bytes: the built-in image's body, repeated where the
// image is longer, then its descriptor. builtin holds more than the
// descriptor.
std::vector<std::uint8_t> SizedImage(const std::vector<std::uint8_t>& builtin,
                                     std::uint32_t nSize) {
    std::vector<std::uint8_t> image;
    const std::size_t nBody = builtin.size() - DESCRIPTOR_SIZE;
    for (std::size_t i = 0; i + DESCRIPTOR_SIZE < nSize; ++i) {
        image.push_back(builtin[i % nBody]);
    }
    image.insert(image.end(), builtin.end() - DESCRIPTOR_SIZE, builtin.end());
    return image;
}

// The platform's runtime with the console kept for checking, not printed.
// Not the quiet runtime of tests/support: everything else is the platform's,
// so that its cost is in the measurement.
class CQuietPlatformRuntime : public CRuntime {
public:
    explicit CQuietPlatformRuntime(CRuntime& inner) : m_inner(inner) {}
    bool HaveModuleHandle() override { return m_inner.HaveModuleHandle(); }
    bool InitFramework() override { return m_inner.InitFramework(); }
    std::wstring ExecutablePath() override { return m_inner.ExecutablePath(); }
    void WriteConsole(const std::wstring& strText) override { m_strConsole += strText; }
    void WriteError(const std::wstring& strText) override { m_strConsole += strText; }
    std::unique_ptr<CLogStream> OpenLog(const std::wstring& strName,
                                        std::wstring* pstrWhy = nullptr,
                                        LOG_LINE_ENDS nLineEnds = LOG_LINE_ENDS_CRLF) override {
        return m_inner.OpenLog(strName, pstrWhy, nLineEnds);
    }
    void DebugOutput(const std::wstring& strText) override { m_inner.DebugOutput(strText); }
    const std::wstring& Console() const { return m_strConsole; }

private:
    CRuntime& m_inner;
    std::wstring m_strConsole;
};

struct GROWTH_RUN {
    std::uint32_t nImageSize = 0;
    EXCHANGE_COUNT count;
    double dWallMs = 0;
    double dFloorMs = 0;
};

// One update on the platform's services (installed), its HID host, images
// and locks those of a simulated device.
bool RunOnce(const std::vector<std::uint8_t>& builtin, std::uint32_t nImageSize, GROWTH_RUN* pRun) {
    // One image for both variants.
    const std::vector<std::uint8_t> image = SizedImage(builtin, nImageSize);
    CMemoryImageSource images;
    images.Set(IDR_FIRMWARE_A, image);
    images.Set(IDR_FIRMWARE_B, image);
    CQuietPlatformRuntime quiet(Runtime());
    CSimBus bus(Clock());
    CSimDeviceLocks locks;
    SIM_FAULTS faults;
    faults.nReturnDelayMs = 0;
    bus.AddOrvik2(PRODUCT_ID_A, 0x0204, faults);

    const wchar_t* const argv[] = {L"orvik-update", L"/s"};
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
    int nStatus = 0;
    {
        HOST_SERVICES simulated = HostServices();
        simulated.pHid = &bus;
        simulated.pImages = &images;
        simulated.pRuntime = &quiet;
        simulated.pLocks = &locks;
        const CHostServicesScope services(simulated);
        start = std::chrono::steady_clock::now();
        nStatus = ProgramEntry(2, argv);
        end = std::chrono::steady_clock::now();
    }

    if (nStatus != 0 || quiet.Console().find(L"FW update successful") == std::wstring::npos) {
        std::fprintf(stderr, "orvik-bench-growth: the update of a %u-byte image failed (%d): %ls\n",
                     nImageSize, nStatus, quiet.Console().c_str());
        return false;
    }
    const std::vector<FEATURE_CALL> calls = FeatureCallsOf(bus.Record());
    pRun->nImageSize = nImageSize;
    pRun->count = CountExchanges(calls);
    if (pRun->count.nReset != 1 || pRun->count.nBlocks < 2 || !pRun->count.bBlocksInOrder) {
        std::fprintf(stderr, "orvik-bench-growth: unexpected exchanges for a %u-byte image\n",
                     nImageSize);
        return false;
    }
    pRun->dWallMs = std::chrono::duration<double, std::milli>(end - start).count();
    pRun->dFloorMs = static_cast<double>(CommandLineFloorMs(pRun->count, GROWTH_SEARCHES));
    return true;
}

} // namespace

int main() {
    const CPlatformServices platform;
    if (!platform.Ok()) {
        std::fprintf(stderr, "orvik-bench-growth: out of memory\n");
        return 1;
    }
    const FIRMWARE_COPY copy = LoadFirmwareImage(DEVICE_TYPE_A);
    if (!copy.pBytes || copy.nSize <= DESCRIPTOR_SIZE) {
        std::fprintf(stderr, "orvik-bench-growth: no built-in image\n");
        return 1;
    }
    const std::vector<std::uint8_t> builtin(copy.pBytes.get(), copy.pBytes.get() + copy.nSize);

    std::vector<GROWTH_RUN> runs;
    for (std::uint32_t nSize : IMAGE_SIZES) {
        GROWTH_RUN run;
        if (!RunOnce(builtin, nSize, &run)) {
            return 1;
        }
        runs.push_back(run);
        PrintRow("Image of " + std::to_string(nSize) + " bytes (" +
                     std::to_string(run.count.nBlocks) +
                     " blocks), command-line update in process (no start-up): wall / floor",
                 Fixed(run.dWallMs, 1) + " / " + Fixed(run.dFloorMs, 0) + " ms (+" +
                     Fixed(run.dWallMs - run.dFloorMs, 1) + " ms)");
    }

    // Least squares of the time above the floor against the block count.
    std::vector<double> blocks, aboveMs;
    for (const GROWTH_RUN& run : runs) {
        blocks.push_back(run.count.nBlocks);
        aboveMs.push_back(run.dWallMs - run.dFloorMs);
    }
    const LINE_FIT fit = FitLine(blocks, aboveMs);
    PrintRow("Growth: time above the floor per further block (least squares over those " +
                 std::to_string(runs.size()) + " sizes; the floor itself grows 10 ms per block)",
             Fixed(fit.dSlope, 3) + " ms, and " + Fixed(fit.dIntercept, 1) +
                 " ms that does not grow");
    return 0;
}
