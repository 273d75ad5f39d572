// A device that answers anything. Every get-feature call is answered from
// the input: a reply of the input's bytes, a sound reply, a refusal, no
// reply at all, or a device that has gone. Whatever it says, the engine must
// end each transfer within its blocks, speak only whole 40-byte reports, send
// the image unchanged, and restart the device only after an end of data that
// was accepted.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "device/chid.h"
#include "firmware/builtin_images.h"
#include "firmware/firmware_image.h"
#include "fuzz/fuzz_support.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_power.h"
#include "platform/host_scope.h"
#include "tests/support/memory_image_source.h"
#include "tests/support/quiet_runtime.h"

namespace {

// An arbitrary token: OpenSet hands it out, and CloseSet and EnumInterface compare against it, so
// a set handle from anywhere else is noticed.
constexpr HID_SET FUZZ_SET = 0x5E7;

// REPLY_MODES stays last because Answer uses it as the modulus, at present 7. Adding or reordering
// modes changes which reply a given input byte selects, so inputs saved earlier will take other
// paths.
enum REPLY_MODE : std::uint8_t {
    REPLY_SOUND,         // what a working device says
    REPLY_NONE,          // the call fails, the buffer stays as it is
    REPLY_RAW,           // the input's bytes over the buffer
    REPLY_GONE,          // the device leaves for good
    REPLY_REFUSE,        // command echoed, status from the input
    REPLY_WRONG_COMMAND, // another command byte
    REPLY_START_FIELDS,  // a sound reply with capacity and block size from the input
    REPLY_MODES
};

// One update interface whose replies come from the input, and the checks
// that watch every request the engine sends.
class CReplyHost : public CHidHost {
public:
    // The provider is held by reference and read on through Answer, so it must outlive this host.
    // nSoundBlockSize is the block size a sound START reply announces; the size a transfer really
    // runs with is taken from the reply itself.
    CReplyHost(FuzzedDataProvider& input, std::uint16_t nProductId, std::uint16_t nVersion,
               std::uint16_t nSoundBlockSize)
        : m_input(input), m_nProductId(nProductId), m_nVersion(nVersion),
          m_nSoundBlockSize(nSoundBlockSize) {}

    // Stores the pointer without copying the bytes, so the image must stay valid and unchanged
    // while transfers run. Call it before the first START: the capacity, offset and payload checks
    // all measure against this image.
    void SetImage(const std::uint8_t* pImage, std::uint32_t nSize) {
        m_pImage = pImage;
        m_nImageSize = nSize;
    }

    const char* Name() const override { return "fuzz"; }
    HID_SET OpenSet() override {
        ++m_nOpenSets;
        return FUZZ_SET;
    }
    void CloseSet(HID_SET hSet) override {
        FUZZ_CHECK(hSet == FUZZ_SET && m_nOpenSets > 0, "a set released that was not taken");
        --m_nOpenSets;
    }
    // One interface at index 0; false for index 1 is what ends an enumeration.
    bool EnumInterface(HID_SET hSet, std::uint32_t nIndex) override {
        return hSet == FUZZ_SET && nIndex == 0;
    }
    std::uint32_t GetDetailSize(HID_SET, std::uint32_t) override { return 16; }
    bool GetDetail(HID_SET, std::uint32_t, void* pDetail, std::uint32_t nSize) override {
        FUZZ_CHECK(nSize == 16, "detail buffer of another size than asked for");
        std::memset(pDetail, 0xA5, nSize);
        return true;
    }
    std::string PhysicalDeviceKey(const void*, std::uint32_t) override { return "fuzzed device"; }
    // Handle values count upwards and are not reused, so a request on a closed handle cannot pass
    // for one on a newer handle. Once the device has gone, opening fails as well.
    HID_HANDLE Open(const void*, std::uint32_t) override {
        if (m_bGone) {
            return HID_INVALID_HANDLE;
        }
        HID_HANDLE hHandle = m_hNext++;
        m_open.push_back(hHandle);
        return hHandle;
    }
    void Close(HID_HANDLE hDevice) override {
        auto it = std::find(m_open.begin(), m_open.end(), hDevice);
        // Closing one of the two "no handle" values is tolerated. Any other value must be in
        // m_open, so a second close of the same handle is caught.
        if (it != m_open.end()) {
            m_open.erase(it);
        } else if (hDevice != HID_HANDLE_NONE && hDevice != HID_INVALID_HANDLE) {
            FUZZ_CHECK(false, "a handle closed that is not open");
        }
    }
    bool GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) override {
        FUZZ_CHECK(IsOpen(hDevice), "attributes asked of a handle that is not open");
        FUZZ_CHECK(pAttributes->Size == HID_ATTRIBUTES_SIZE, "attribute record without its size");
        pAttributes->VendorID = DEVICE_VENDOR_ID;
        pAttributes->ProductID = m_nProductId;
        pAttributes->VersionNumber = m_nVersion;
        return true;
    }
    bool GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                   std::uint32_t nLength) override {
        (void)nKind;
        return FillString(hDevice, pBuffer, nLength);
    }
    bool GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) override {
        FUZZ_CHECK(IsOpen(hDevice), "capabilities asked of a handle that is not open");
        *pCaps = HID_CAPS{0, 1, 0, 0, 40};
        return true;
    }

    // The request is copied, counted and checked even when the device has gone, and only then does
    // the call fail. An attempt on a dead device therefore still has to be a correct request, and
    // a RESET that fails to arrive still counts in m_nResets.
    bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override {
        FUZZ_CHECK(nLength == FEATURE_REPORT_SIZE, "a request that is not 40 bytes");
        FUZZ_CHECK(hDevice == m_hSelected, "a request on another handle than the device's");
        std::memcpy(m_byRequest, pBuffer, FEATURE_REPORT_SIZE);
        ++m_nRequests;
        CheckRequest();
        return !m_bGone;
    }

    bool GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override {
        FUZZ_CHECK(nLength == FEATURE_REPORT_SIZE, "a reply fetched that is not 40 bytes");
        FUZZ_CHECK(hDevice == m_hSelected, "a reply fetched on another handle");
        FUZZ_CHECK(pBuffer[REPORT_ID_BYTE] == 0, "a reply fetched with a report ID other than 0");
        // The buffer is judged whether or not the call succeeds. With REPLY_NONE it still holds
        // what the engine put there, and the host's view of the transfer must follow those same
        // bytes, or later requests would be checked against the wrong state.
        bool bOk = Answer(pBuffer);
        // What the engine will read is whatever the buffer holds now.
        JudgeReply(pBuffer);
        return bOk;
    }

    std::wstring LastErrorText() override { return L"fuzzed device"; }

    bool IsOpen(HID_HANDLE hDevice) const {
        return std::find(m_open.begin(), m_open.end(), hDevice) != m_open.end();
    }

    // Set by the fuzz target after FindDevice. Until then it is HID_HANDLE_NONE, so a feature
    // report sent on an opened handle during the first search fails the check.
    HID_HANDLE m_hSelected = HID_HANDLE_NONE;
    std::vector<HID_HANDLE> m_open;
    // Goes up in OpenSet and down in CloseSet; it must be back at 0 once the connection is
    // destroyed.
    int m_nOpenSets = 0;
    // This and m_nResets run on across rounds and are never cleared, so callers compare a value
    // taken before a call with one taken after it.
    int m_nRequests = 0;
    int m_nResets = 0;
    // The last IDENTIFY reply, as the engine read it, named the successor.
    bool m_bSuccessorReply = false;
    // Byte 2 of the last DATA or end-of-data reply as the engine read it.
    std::uint8_t m_byLastStatus = 0;

private:
    // Strings are the enumeration target's business; here they only have
    // to fill the buffer they are given.
    bool FillString(HID_HANDLE hDevice, void* pBuffer, std::uint32_t nLength) {
        FUZZ_CHECK(IsOpen(hDevice), "a string asked of a handle that is not open");
        FUZZ_CHECK(nLength <= 100, "a string buffer longer than the connection's");
        // Fills the whole buffer, so the engine gets back a string with no terminator in it.
        std::memset(pBuffer, 0x41, nLength);
        return true;
    }

    // The request the engine just sent, against what it should be at this
    // point of the transfer.
    void CheckRequest() {
        const std::uint8_t* pReq = m_byRequest;
        const std::uint8_t byCommand = pReq[REPORT_CMD_BYTE];
        FUZZ_CHECK(pReq[REPORT_ID_BYTE] == 0, "a request with a report ID other than 0");
        // Kept for the reply: SoundReply echoes this command and JudgeReply uses it to choose how
        // the bytes are read. The end-of-data mark is cleared here so that it describes this
        // request alone.
        m_byLastCommand = byCommand;
        m_bLastWasEod = false;
        switch (byCommand) {
        case CMD_IDENTIFY:
        case CMD_START:
            FUZZ_CHECK(AllZero(pReq + 2, FEATURE_REPORT_SIZE - 2), "IDENTIFY/START with data");
            // The transfer counts as open as soon as START is sent; JudgeReply closes it again if
            // the reply rules a transfer out. A START in the middle of a transfer begins again
            // from offset 0.
            if (byCommand == CMD_START) {
                m_bTransfer = true;
                m_nSent = 0;
            }
            break;
        case CMD_DATA:
            // A DATA request with length 0 is the end of data, so it shares its command byte with
            // the blocks and is told apart here.
            if (pReq[REPORT_LENGTH_BYTE] == 0) {
                FUZZ_CHECK(AllZero(pReq + 2, FEATURE_REPORT_SIZE - 2), "end of data with data");
                FUZZ_CHECK(m_bTransfer, "end of data outside a transfer");
                // The count may pass the image size because whole blocks are added. An image of
                // 100 bytes in blocks of 35 gives 35, 70, 105, and 105 is enough.
                FUZZ_CHECK(m_nSent >= m_nImageSize, "end of data before the whole image");
                m_bLastWasEod = true;
            } else {
                CheckDataBlock(pReq);
            }
            break;
        case CMD_RESET:
            FUZZ_CHECK(AllZero(pReq + 2, FEATURE_REPORT_SIZE - 2), "RESET with data");
            FUZZ_CHECK(m_bEodAccepted, "RESET without an accepted end of data");
            // Using up the acceptance here means a second RESET needs another accepted end of
            // data.
            m_bEodAccepted = false;
            m_bTransfer = false;
            ++m_nResets;
            break;
        default:
            FUZZ_CHECK(false, "a request with an unknown command");
        }
        // Any other request cancels an earlier acceptance, so RESET must be the very next request
        // after the end of data that earned it.
        if (byCommand != CMD_RESET) {
            m_bEodAccepted = false;
        }
    }

    void CheckDataBlock(const std::uint8_t* pReq) {
        FUZZ_CHECK(m_bTransfer, "DATA outside a transfer (after a failure or before START)");
        FUZZ_CHECK(m_nBlockSize >= 1 && m_nBlockSize <= REPORT_MAX_PAYLOAD,
                   "DATA on a transfer whose block size does not fit the report");
        // The last block also carries the full block size as its length, even when fewer image
        // bytes are left.
        FUZZ_CHECK(pReq[REPORT_LENGTH_BYTE] == (m_nBlockSize & 0xFF), "DATA with another length");
        FUZZ_CHECK(m_nSent < m_nImageSize, "DATA past the end of the image");
        const std::uint32_t nOffset =
            pReq[REPORT_OFFSET_LO_BYTE] |
            (static_cast<std::uint32_t>(pReq[REPORT_OFFSET_HI_BYTE]) << 8);
        // The offset travels low byte first, so 0x34 then 0x12 is 0x1234. JudgeReply closes a
        // transfer whose image exceeds the 16-bit capacity, so an open one does not wrap.
        FUZZ_CHECK(nOffset == (m_nSent & 0xFFFF), "DATA at another offset than the next block");
        // With 100 image bytes, blocks of 35 and 70 already sent, min(35, 30) leaves 30 bytes to
        // compare. The zero check further down starts after the full 35, not after these 30.
        const std::uint32_t nTaken = std::min(m_nBlockSize, m_nImageSize - m_nSent);
        FUZZ_CHECK(std::memcmp(pReq + REPORT_PAYLOAD_BYTE, m_pImage + m_nSent, nTaken) == 0,
                   "DATA that is not the image's bytes");
        const std::uint32_t nEnd = REPORT_PAYLOAD_BYTE + m_nBlockSize;
        FUZZ_CHECK(AllZero(pReq + nEnd, FEATURE_REPORT_SIZE - nEnd),
                   "DATA with bytes after its block");
    }

    void JudgeReply(const std::uint8_t* pReply) {
        switch (m_byLastCommand) {
        case CMD_IDENTIFY:
            // Recomputed for each IDENTIFY, so a later reply without the mark clears it. Both the
            // echoed command and the mark are needed.
            m_bSuccessorReply = pReply[REPORT_CMD_BYTE] == CMD_IDENTIFY &&
                                pReply[REPORT_GENERATION_BYTE] == IDENTIFY_SUCCESSOR_MARK;
            break;
        case CMD_START: {
            // Capacity and block size are 16-bit values, low byte first: 0xFF, 0xFF is 65535.
            const std::uint32_t nCapacity =
                pReply[5] | (static_cast<std::uint32_t>(pReply[6]) << 8);
            m_nBlockSize = pReply[7] | (static_cast<std::uint32_t>(pReply[8]) << 8);
            // These are the replies on which the engine must not go on. With the transfer closed
            // here, a DATA sent regardless fails in CheckDataBlock. A capacity equal to the image
            // size is enough.
            if (pReply[REPORT_CMD_BYTE] != CMD_START || m_nBlockSize == 0 ||
                m_nBlockSize > REPORT_MAX_PAYLOAD || nCapacity < m_nImageSize) {
                m_bTransfer = false;
            }
            break;
        }
        case CMD_DATA: {
            m_byLastStatus = pReply[REPORT_STATUS_BYTE];
            const bool bAccepted = pReply[REPORT_CMD_BYTE] == CMD_DATA && m_byLastStatus == 0;
            // One bad reply ends the transfer for good. There is no retry: another block or an end
            // of data then fails its check until a new START.
            if (!bAccepted) {
                m_bTransfer = false;
            } else if (m_bLastWasEod) {
                m_bEodAccepted = true;
            } else {
                // Advances only on an accepted block, and by the whole block size, so the next
                // expected offset is always a multiple of it.
                m_nSent += m_nBlockSize;
            }
            break;
        }
        default:
            break;
        }
    }

    bool Answer(std::uint8_t* pBuffer) {
        if (m_bGone) {
            return false;
        }
        // When the input is used up the device behaves well, so a short input still carries its
        // transfers through to the end.
        if (m_input.remaining_bytes() == 0) {
            SoundReply(pBuffer);
            return true;
        }
        // Half the replies are sound, so that transfers often get as far as
        // their end of data and RESET.
        const std::uint8_t byChoice = m_input.ConsumeIntegral<std::uint8_t>();
        // Bytes from 0x80 up are spread over all modes: 0x80 is 128, and 128 % 7 is 2, REPLY_RAW;
        // 0x85 is 133, and 133 % 7 is 0, sound again.
        const std::uint8_t byMode =
            byChoice < 0x80 ? REPLY_SOUND : static_cast<std::uint8_t>(byChoice % REPLY_MODES);
        switch (byMode) {
        case REPLY_NONE:
            return false;
        case REPLY_RAW: {
            // May return fewer than 40 bytes near the end of the input. Only those are
            // overwritten, and the rest of the buffer keeps what the engine left in it.
            std::vector<std::uint8_t> bytes =
                m_input.ConsumeBytes<std::uint8_t>(FEATURE_REPORT_SIZE);
            std::copy(bytes.begin(), bytes.end(), pBuffer);
            return true;
        }
        case REPLY_GONE:
            m_bGone = true;
            return false;
        case REPLY_REFUSE:
            SoundReply(pBuffer);
            // The drawn byte can be 0, in which case a DATA reply is still an acceptance.
            // JudgeReply works from the final bytes, so the mode's name does not matter to the
            // checks.
            pBuffer[REPORT_STATUS_BYTE] = m_input.ConsumeIntegral<std::uint8_t>();
            return true;
        case REPLY_WRONG_COMMAND:
            SoundReply(pBuffer);
            pBuffer[REPORT_CMD_BYTE] = m_input.ConsumeIntegral<std::uint8_t>();
            return true;
        case REPLY_START_FIELDS:
            SoundReply(pBuffer);
            // Bytes 5 to 8 hold capacity and block size. They are overwritten after any command,
            // but JudgeReply reads them only after START.
            for (int i = 5; i <= 8; ++i) {
                pBuffer[i] = m_input.ConsumeIntegral<std::uint8_t>();
            }
            return true;
        default:
            SoundReply(pBuffer);
            return true;
        }
    }

    void SoundReply(std::uint8_t* pBuffer) {
        // Clearing everything first also sets the status byte to 0, so for DATA and end of data
        // the echoed command alone makes an acceptance.
        std::memset(pBuffer, 0, FEATURE_REPORT_SIZE);
        pBuffer[REPORT_CMD_BYTE] = m_byLastCommand;
        if (m_byLastCommand == CMD_IDENTIFY) {
            pBuffer[REPORT_GENERATION_BYTE] = 0x02;
        } else if (m_byLastCommand == CMD_START) {
            // The largest capacity the field can hold, so that a sound reply does not refuse an
            // image up to 65535 bytes.
            pBuffer[5] = 0xFF;
            pBuffer[6] = 0xFF;
            pBuffer[7] = static_cast<std::uint8_t>(m_nSoundBlockSize & 0xFF);
            pBuffer[8] = static_cast<std::uint8_t>(m_nSoundBlockSize >> 8);
        }
    }

    static bool AllZero(const std::uint8_t* pBytes, std::uint32_t nCount) {
        return std::all_of(pBytes, pBytes + nCount, [](std::uint8_t by) { return by == 0; });
    }

    FuzzedDataProvider& m_input;
    std::uint16_t m_nProductId;
    std::uint16_t m_nVersion;
    std::uint16_t m_nSoundBlockSize;
    HID_HANDLE m_hNext = 0x100;
    // Set by REPLY_GONE and never cleared: from then on opens, requests and replies all fail for
    // the rest of the run.
    bool m_bGone = false;

    const std::uint8_t* m_pImage = nullptr;
    std::uint32_t m_nImageSize = 0;
    std::uint8_t m_byRequest[FEATURE_REPORT_SIZE] = {};
    std::uint8_t m_byLastCommand = 0;
    bool m_bLastWasEod = false;
    // Set by JudgeReply and cleared by the next request, whatever that is.
    bool m_bEodAccepted = false;
    bool m_bTransfer = false;
    // Taken from the last START reply as the engine read it, so it may be 0 or too large;
    // CheckDataBlock tests the range before using it.
    std::uint32_t m_nBlockSize = 0;
    std::uint32_t m_nSent = 0;
};

// Rounds up: 100 bytes in blocks of 35 give 134 / 35 = 3, and 0 bytes give 0. nBy must not be 0,
// which the caller checks first.
std::uint32_t CeilDiv(std::uint32_t nValue, std::uint32_t nBy) {
    return (nValue + nBy - 1) / nBy;
}

// One transfer as a front end drives it: start, then blocks until a result
// other than 0.
void RunTransfer(CHID& hid, CReplyHost& host, const CSimPower& power, int nType,
                 std::uint32_t nImageSize) {
    const int nResetsBefore = host.m_nResets;
    const int nStart = hid.StartDownload(nType);
    // A missing image is an allowed answer only when the image is empty; the other refusals depend
    // on what the device replied.
    FUZZ_CHECK(nStart == 0 || nStart == START_TOO_LARGE || nStart == START_NOT_ACKNOWLEDGED ||
                   nStart == START_BAD_BLOCK_SIZE || (nStart == START_NO_IMAGE && nImageSize == 0),
               "StartDownload gave an unknown result");
    if (nStart != 0) {
        FUZZ_CHECK(!power.KeptAwake(), "host kept awake after a refused start");
        FUZZ_CHECK(!hid.m_pImage, "image copy held after a refused start");
    } else {
        FUZZ_CHECK(hid.m_nBlockSize >= 1 && hid.m_nBlockSize <= REPORT_MAX_PAYLOAD,
                   "a transfer opened with a block size that does not fit the report");
        FUZZ_CHECK(hid.m_nCapacity >= nImageSize, "a transfer opened on a device too small");
        FUZZ_CHECK(power.KeptAwake(), "a transfer opened without keeping the host awake");
        const std::uint32_t nBlocks = CeilDiv(nImageSize, hid.m_nBlockSize);
        std::uint32_t nCalls = 0;
        int nResult = 0;
        while (nResult == 0) {
            const int nResetsBeforeCall = host.m_nResets;
            nResult = hid.DownloadNextBlock();
            ++nCalls;
            // Bounds the loop whatever the device says. For 3 blocks, a fourth call is the last
            // one tolerated, and it must return something other than 0.
            FUZZ_CHECK(nCalls <= nBlocks + 1, "a transfer that does not end with its blocks");
            // The call that sends the last block also sends the end of data and the RESET. So a
            // RESET can appear only in call number nBlocks, and that call must report success.
            if (host.m_nResets != nResetsBeforeCall) {
                FUZZ_CHECK(nResult == DOWNLOAD_DONE, "RESET sent by a call that did not succeed");
                FUZZ_CHECK(nCalls == nBlocks, "RESET before every block was sent");
            }
            if (nResult == 0) {
                // After 2 calls with blocks of 35 and an image of 100, 70 bytes count as sent and
                // 30 must remain. The minimum keeps a short last block from counting past the
                // image.
                const std::uint32_t nSent = std::min(nCalls * hid.m_nBlockSize, nImageSize);
                FUZZ_CHECK(hid.m_nImageSize - hid.m_nBytesRemaining == nSent,
                           "counters that do not match the blocks sent");
            }
        }
        // A device status can have the same value as DOWNLOAD_DONE and come back as the result.
        // Without a RESET in this transfer, that is the one explanation accepted.
        if (nResult == DOWNLOAD_DONE && host.m_nResets == nResetsBefore) {
            FUZZ_CHECK(host.m_byLastStatus == DOWNLOAD_DONE, "DOWNLOAD_DONE without a RESET");
        }
        FUZZ_CHECK(!power.KeptAwake(), "host kept awake after the transfer ended");
        FUZZ_CHECK(!hid.m_pImage, "image copy held after the transfer ended");
    }
    // Runs after refused starts and finished transfers alike: a further call must report that
    // nothing is open and must not reach the device.
    const int nRequests = host.m_nRequests;
    FUZZ_CHECK(hid.DownloadNextBlock() == DOWNLOAD_NOT_STARTED, "a block after the end");
    FUZZ_CHECK(host.m_nRequests == nRequests, "a request sent with no transfer open");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    FuzzedDataProvider input(pData, nSize);
    // The order and types of these draws define what an input means; changing them gives saved
    // inputs a different meaning.
    const bool bVariantA = input.ConsumeBool();
    const bool bBuiltinImage = input.ConsumeBool();
    const std::uint16_t nVersion = input.ConsumeIntegral<std::uint16_t>();
    const std::uint16_t nSoundBlock = input.ConsumeIntegralInRange<std::uint16_t>(1, 35);
    // Several transfers share one connection, so state left behind by one of them shows up in the
    // next.
    const int nRounds = input.ConsumeIntegralInRange<int>(1, 3);
    std::vector<std::uint8_t> image;
    if (!bBuiltinImage) {
        // The length may be 0, which covers the empty image and the START_NO_IMAGE result.
        image = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 255));
    }

    CVirtualClock clock;
    CQuietRuntime runtime(L"/fuzz/orvik-update");
    CSimPower power;
    // The image that the image seam hands out: the built-in ones or the input's.
    CMemoryImageSource inputImages;
    // Both variants get the same bytes, so the product ID does not affect which input image is
    // sent.
    inputImages.Set(IDR_FIRMWARE_A, image);
    inputImages.Set(IDR_FIRMWARE_B, image);
    std::unique_ptr<CImageSource> pBuiltin = CreateBuiltinImageSource();
    CImageSource* pImages = bBuiltinImage ? pBuiltin.get() : &inputImages;
    const std::uint16_t nProductId = bVariantA ? PRODUCT_ID_A : PRODUCT_ID_B;
    const int nVariantType = bVariantA ? DEVICE_TYPE_A : DEVICE_TYPE_B;

    const std::uint8_t* pImage = nullptr;
    std::uint32_t nImageSize = 0;
    // The expected bytes come from the same image source the engine is given, so the comparison in
    // CheckDataBlock is against what it should be sending.
    FUZZ_CHECK(pImages->FindResource(bVariantA ? IDR_FIRMWARE_A : IDR_FIRMWARE_B, L"BIN", &pImage,
                                     &nImageSize),
               "no image for the variant");

    CReplyHost host(input, nProductId, nVersion, nSoundBlock);
    host.SetImage(pImage, nImageSize);
    const CHostServicesScope services(HOST_SERVICES{.pHid = &host,
                                                    .pClock = &clock,
                                                    .pImages = pImages,
                                                    .pRuntime = &runtime,
                                                    .pPower = &power});

    {
        // The connection lives in an inner block, so its destructor has run before the final leak
        // checks, while the host and the other services still exist.
        CHID hid;
        FUZZ_CHECK(hid.FindDevice() != 0, "the update interface was not found");
        FUZZ_CHECK(hid.m_nVersion == nVersion, "another version than the device's");
        // Must come before QueryDeviceType, since SetFeature and GetFeature reject a handle other
        // than the selected one.
        host.m_hSelected = hid.m_hDevice;

        const int nType = hid.QueryDeviceType();
        // The type follows the bytes the engine read, even from a failed fetch: with the
        // successor's mark it is the successor, otherwise the product ID decides.
        FUZZ_CHECK(nType == (host.m_bSuccessorReply ? DEVICE_TYPE_SUCCESSOR : nVariantType),
                   "a device type other than the reply and the product ID give");
        if (nType == DEVICE_TYPE_SUCCESSOR) {
            const int nRequests = host.m_nRequests;
            // For the successor the start must be turned down before anything is sent, hence the
            // unchanged request count.
            FUZZ_CHECK(hid.StartDownload(nType) == START_NO_IMAGE, "a start for the successor");
            FUZZ_CHECK(host.m_nRequests == nRequests, "a request sent for the successor");
        }
        for (int nRound = 0; nRound < nRounds; ++nRound) {
            // Uses the variant's type rather than nType, so transfers are exercised even when the
            // IDENTIFY reply named the successor.
            RunTransfer(hid, host, power, nVariantType, nImageSize);
        }

        // Looking for the device again, as after its reset.
        if (hid.FindDevice()) {
            host.m_hSelected = hid.m_hDevice;
        }
        // Searching again must not add to the handles of the first search, so the limit holds
        // after two searches as after one.
        FUZZ_CHECK(host.m_open.size() <= 2, "handles left open besides the connection's two");
    }
    FUZZ_CHECK(host.m_open.empty(), "handles left open after the connection was destroyed");
    FUZZ_CHECK(host.m_nOpenSets == 0, "interface sets never released");
    return 0;
}
