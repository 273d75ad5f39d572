// A recording's devices on the bus: attached as recorded, answering in
// their stream's order, back after their reset as the searches after it saw
// them, and each kind of divergence told in its one line.
#include <memory>
#include <thread>

#include "hosts/sim/sim_recording.h"
#include "hosts/sim/sim_replay.h"
#include "tests/sim/recording_lines.h"
#include "tests/sim/sim_fixture.h"

namespace {

// A bus with a recording's devices on it, and the lines the replay told.
struct CReplayRig : CSimRig {
    // Parses the text and puts its devices on this rig's bus. ASSERT_TRUE returns from this method
    // alone, so after a refused text m_pReplay is not set and the calling test still runs on.
    void Replay(const std::string& strText, SIM_IMAGE_DIGESTS builtInImages = {}) {
        SIM_RECORDING recording;
        std::wstring strError;
        ASSERT_TRUE(ParseSimRecording(strText, &recording, &strError)) << strError;
        // The replay takes the recording over, and its callback holds this rig's address, so the
        // rig must stay in place for as long as the replay lives.
        m_pReplay = std::make_unique<CSimReplay>(
            std::move(recording), std::move(builtInImages),
            [this](const std::wstring& strLine) { m_told.push_back(strLine); });
        m_pReplay->Attach(m_bus);
    }

    // How many interfaces a snapshot taken now lists.
    std::uint32_t Listed() {
        // Opening a set counts as a search to the replay. After a device's reset a call of Listed
        // can therefore move that device to its next recorded state, so the number of calls
        // matters in those tests.
        const HID_SET hSet = m_bus.OpenSet();
        std::uint32_t nListed = 0;
        // nListed is both the index asked for and the count so far; the first index refused ends
        // the loop. A failed snapshot lists nothing and gives 0.
        while (m_bus.EnumInterface(hSet, nListed)) {
            ++nListed;
        }
        m_bus.CloseSet(hSet);
        return nListed;
    }

    // Members are destroyed in reverse order, so the replay goes before the list its callback
    // writes to, and the bus in the base class goes last.
    std::vector<std::wstring> m_told;
    std::unique_ptr<CSimReplay> m_pReplay;
};

// The rig is kept apart from the gtest fixture so that a test can make a CReplayRig of its own for
// each row of a table; a class derived from ::testing::Test alone could not be created that way.
class ReplayTest : public ::testing::Test, public CReplayRig {};

// Byte 39 is the last of the 40, and its mark lets a test see that a reply came out of the
// recording.
SIM_REPORT Reply(std::uint8_t byCommand, std::uint8_t byStatus) {
    SIM_REPORT reply = RequestOf(byCommand);
    reply[REPORT_STATUS_BYTE] = byStatus;
    reply[39] = 0x5A; // what no model of ours would say
    return reply;
}

const SIM_REPORT IDENTIFY = RequestOf(CMD_IDENTIFY);
const SIM_REPORT IDENTIFY_REPLY = Reply(CMD_IDENTIFY, 0x02);

// Device d1 has two interfaces with another device's between them, and the second has an empty
// device key. The later walk gives d1 product 4098, yet it must attach as 4097, the identity seen
// first.
TEST_F(ReplayTest, AttachesTheDevicesAndInterfacesAsFirstRecorded) {
    Replay(
        StartLine() +
        WalkLine(
            "listing", "null",
            {InterfaceJson("device d1", "/dev/hidraw4", "usb-1", 4097, 0x0204, "\"\\\\#1\"", 1),
             InterfaceJson("device interface /dev/hidraw7", "/dev/hidraw7", "", 4098, 0x0203,
                           "null"),
             InterfaceJson("device d1", "/dev/hidraw5", "usb-1", 4097, 0x0204, "\"\\\\#1\"")}) +
        // A later walk's identity is not the device's first.
        WalkLine("listing", "null", {InterfaceJson("device d1", "/dev/hidraw4", "usb-1", 4098)}));

    ASSERT_EQ(m_bus.InterfaceCount(), 3);
    ASSERT_EQ(m_bus.DeviceCount(), 2);
    const HID_SET hSet = m_bus.OpenSet();
    // Rows stand in the order of the listing. The serial is written \\#1 in the JSON, which gives
    // the shown form \#1 and so the serial #1. Usage 1 comes with a feature length of 0, usage 0
    // with 40, as InterfaceJson writes them.
    struct {
        const char* pszKey;
        const char* pszDeviceKey;
        std::uint16_t nProductId, nUsage, nFeature;
        const char16_t* pszSerial; // null: none
    } const expected[] = {
        {"/dev/hidraw4", "usb-1", 4097, 1, 0, u"#1"},
        {"/dev/hidraw7", "", 4098, 0, 40, nullptr},
        {"/dev/hidraw5", "usb-1", 4097, 0, 40, u"#1"},
    };
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The size is asked for first, because the detail holds a key whose length differs from
        // interface to interface.
        std::vector<std::uint8_t> detail(m_bus.GetDetailSize(hSet, i));
        ASSERT_TRUE(
            m_bus.GetDetail(hSet, i, detail.data(), static_cast<std::uint32_t>(detail.size())));
        const auto nSize = static_cast<std::uint32_t>(detail.size());
        EXPECT_EQ(m_bus.InterfaceKey(detail.data(), nSize), expected[i].pszKey);
        EXPECT_EQ(m_bus.PhysicalDeviceKey(detail.data(), nSize), expected[i].pszDeviceKey);
        const HID_HANDLE hDevice = m_bus.Open(detail.data(), nSize);
        HID_ATTRIBUTES attributes{HID_ATTRIBUTES_SIZE, 0, 0, 0};
        ASSERT_TRUE(m_bus.GetAttributes(hDevice, &attributes));
        // InterfaceJson writes the vendor id as the plain number 16154, so this also holds that
        // number to the constant.
        EXPECT_EQ(attributes.VendorID, DEVICE_VENDOR_ID);
        EXPECT_EQ(attributes.ProductID, expected[i].nProductId);
        HID_CAPS caps{};
        ASSERT_TRUE(m_bus.GetCaps(hDevice, &caps));
        EXPECT_EQ(caps.Usage, expected[i].nUsage);
        EXPECT_EQ(caps.FeatureReportByteLength, expected[i].nFeature);
        // The 20 characters are 40 bytes, and the call takes bytes. Zeroing the array first leaves
        // the text ended for the comparison.
        char16_t szSerial[20] = {};
        const bool bSerial = m_bus.GetString(hDevice, HID_STRING_SERIAL_NUMBER, szSerial, 40);
        // A serial recorded as null makes the call fail; it does not come back as an empty string.
        EXPECT_EQ(bSerial, expected[i].pszSerial != nullptr);
        if (bSerial) {
            EXPECT_EQ(std::u16string(szSerial), expected[i].pszSerial);
        }
        m_bus.Close(hDevice);
    }
    m_bus.CloseSet(hSet);
}

// Sending and fetching are two halves of one exchange, each with its own recorded result. The
// three exchanges cover both succeeding, the fetch failing, and the send failing while the fetch
// succeeds.
TEST_F(ReplayTest, AnswersEachReportWithTheRecordedReplyInOrder) {
    const SIM_REPORT start = RequestOf(CMD_START);
    Replay(StartLine() + WalkLine("listing", "null", {InterfaceJson()}) +
           ExchangeLine("device d1", 1, IDENTIFY, IDENTIFY_REPLY) +
           // The host took START and gave no reply.
           ExchangeLine("device d1", 2, start, start, true, false) +
           // The host refused the request and gave the reply of another.
           ExchangeLine("device d1", 3, IDENTIFY, IDENTIFY_REPLY, false, true));
    const HID_HANDLE hDevice = OpenAt(0);

    EXPECT_EQ(Exchange(hDevice, IDENTIFY), IDENTIFY_REPLY);
    SIM_REPORT buffer = start;
    EXPECT_TRUE(m_bus.SetFeature(hDevice, buffer.data(), 40));
    buffer[5] = 0x77; // what the caller passed stays
    // The recorded reply has 0 in byte 5, so had a failed fetch copied it, the 0x77 would be gone.
    EXPECT_FALSE(m_bus.GetFeature(hDevice, buffer.data(), 40));
    EXPECT_EQ(buffer[5], 0x77);
    buffer = IDENTIFY;
    // The refused send still uses up exchange 3: the fetch after it returns that exchange's
    // recorded reply.
    EXPECT_FALSE(m_bus.SetFeature(hDevice, buffer.data(), 40));
    EXPECT_TRUE(m_bus.GetFeature(hDevice, buffer.data(), 40));
    EXPECT_EQ(buffer, IDENTIFY_REPLY);

    // Finish returns true when the whole stream was used and nothing diverged, in which case no
    // line is told either.
    EXPECT_TRUE(m_pReplay->Finish());
    EXPECT_TRUE(m_told.empty());
    m_bus.Close(hDevice);
}

// The first divergence ends the replay for the whole bus. It is told in one line, and what is sent
// afterwards adds no second one.
TEST_F(ReplayTest, TellsEachDivergenceOnceAndTakesEveryDeviceOff) {
    const SIM_REPORT start = RequestOf(CMD_START);
    std::string strRecording =
        StartLine() +
        WalkLine("listing", "null",
                 {InterfaceJson(), InterfaceJson("device d2", "/dev/hidraw2", "d2")}) +
        ExchangeLine("device d1", 1, IDENTIFY, IDENTIFY_REPLY);
    // An edited command's text never reaches the terminal: the line names
    // the command by the recorded bytes.
    const std::string strNamed = "\"command\": \"IDENTIFY\"";
    strRecording.replace(strRecording.find(strNamed), strNamed.size(),
                         "\"command\": \"\\u001b[2J\"");
    // A report is told as 80 hex digits: byte 0 is 00, byte 1 the command, and the other 38 bytes
    // give 76 zeros.
    const std::wstring strIdentify = L"0008" + std::wstring(76, L'0');
    const std::wstring strStart = L"0001" + std::wstring(76, L'0');
    // In the second row IDENTIFY matches exchange 1, START then meets the end of the stream as
    // exchange 2, and the last IDENTIFY goes to a device already gone. In the third row nothing is
    // sent, so the gap shows up when the replay is finished.
    struct {
        const char* pszCase;
        std::vector<SIM_REPORT> sent; // to device d1
        std::wstring strTold;
    } const cases[] = {
        {"a report that differs",
         {start},
         L"replay: device d1, exchange 1 (IDENTIFY): expected " + strIdentify + L", received " +
             strStart},
        {"one after the stream's end",
         {IDENTIFY, start, IDENTIFY},
         L"replay: device d1, exchange 2 (START): expected nothing, received " + strStart},
        {"one never sent",
         {},
         L"replay: device d1, exchange 1 (IDENTIFY): expected " + strIdentify +
             L", received nothing"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszCase);
        // A divergence empties the bus for good, so each row needs a new rig.
        CReplayRig rig;
        rig.Replay(strRecording);
        const HID_HANDLE hFirst = rig.OpenAt(0);
        const HID_HANDLE hSecond = rig.OpenAt(1);
        for (const SIM_REPORT& request : test.sent) {
            rig.Exchange(hFirst, request);
        }
        // Finish runs before the lines are compared, because it is the call that tells of an
        // exchange never sent. For the other rows it must return false without telling anything
        // more.
        EXPECT_FALSE(rig.m_pReplay->Finish());
        EXPECT_EQ(rig.m_told, std::vector<std::wstring>{test.strTold});
        // With nothing sent, no divergence came before Finish, so the row has no state after one
        // to check.
        if (!test.sent.empty()) {
            // Gone: both devices, from the divergence on.
            EXPECT_EQ(rig.Listed(), 0u);
            SIM_REPORT buffer = IDENTIFY;
            // Device d2 took no part in the divergence, yet a handle opened on it earlier fails as
            // well.
            EXPECT_FALSE(rig.m_bus.SetFeature(hSecond, buffer.data(), 40));
        }
        rig.m_bus.Close(hFirst);
        rig.m_bus.Close(hSecond);
    }
}

// The payload is compared when the recorded digest of the image equals the one built in. With
// another image its bytes are bound to differ, but the offset, and a report that is not a block,
// must still match.
TEST_F(ReplayTest, HoldsADataBlocksPayloadToTheRecordOnlyForTheSameImage) {
    SIM_REPORT block = RequestOf(CMD_DATA);
    block[REPORT_LENGTH_BYTE] = 32;
    // This block carries 32 bytes at offset 0x20, and byte 10 lies in its payload. Setting the
    // high offset byte to 1 further down moves it to 0x0120, or 288, which differs from the record
    // whatever the image.
    block[REPORT_OFFSET_LO_BYTE] = 0x20;
    block[10] = 0x11;
    const SIM_REPORT accepted = Reply(CMD_DATA, 0);
    SIM_REPORT otherPayload = block;
    otherPayload[10] = 0x12;
    SIM_REPORT otherOffset = block;
    otherOffset[REPORT_OFFSET_HI_BYTE] = 0x01;
    // A data report of length 0 ends the data. It has no payload to leave out, so one changed byte
    // makes it diverge even with another image.
    SIM_REPORT endOfData = RequestOf(CMD_DATA);
    SIM_REPORT otherEnd = endOfData;
    otherEnd[10] = 0x01; // not a block: held whole

    // In the fourth row neither side has a digest. Two unknown images do not count as the same
    // one, so the changed payload passes.
    struct {
        const char* pszCase;
        std::string strRecordedImage;    // JSON
        SIM_IMAGE_DIGESTS builtInImages; // the program's
        SIM_REPORT sent;
        SIM_REPORT eodSent;
        bool bDiverges;
    } const cases[] = {
        {"same image, same payload",
         "\"sha256:aa\"",
         {{"Orvik2-A", "sha256:aa"}},
         block,
         endOfData,
         false},
        {"same image, other payload",
         "\"sha256:aa\"",
         {{"Orvik2-A", "sha256:aa"}},
         otherPayload,
         endOfData,
         true},
        {"another image, other payload",
         "\"sha256:aa\"",
         {{"Orvik2-A", "sha256:bb"}},
         otherPayload,
         endOfData,
         false},
        {"no image known, other payload",
         "null",
         {{"Orvik2-A", std::nullopt}},
         otherPayload,
         endOfData,
         false},
        {"another image, other offset",
         "\"sha256:aa\"",
         {{"Orvik2-A", "sha256:bb"}},
         otherOffset,
         endOfData,
         true},
        {"another image, other end of data",
         "\"sha256:aa\"",
         {{"Orvik2-A", "sha256:bb"}},
         block,
         otherEnd,
         true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszCase);
        CReplayRig rig;
        rig.Replay(StartLine(1, test.strRecordedImage) +
                       WalkLine("listing", "null", {InterfaceJson()}) +
                       ExchangeLine("device d1", 1, block, accepted) +
                       ExchangeLine("device d1", 2, endOfData, accepted),
                   test.builtInImages);
        const HID_HANDLE hDevice = rig.OpenAt(0);
        const SIM_REPORT reply = rig.Exchange(hDevice, test.sent);
        // Sent in each row, even after a block that diverged, so the count of lines also shows
        // that a divergence is told once.
        rig.Exchange(hDevice, test.eodSent);
        EXPECT_EQ(rig.m_pReplay->Finish(), !test.bDiverges);
        EXPECT_EQ(rig.m_told.size(), test.bDiverges ? 1u : 0u);
        // After a divergence the device may already be gone, so the reply is compared just in the
        // rows that follow the record.
        if (!test.bDiverges) {
            EXPECT_EQ(reply, accepted);
        }
        rig.m_bus.Close(hDevice);
    }
}

// The searches by d1 after the reset form a script: nothing found, a failed snapshot, then back
// with product 4098 and version 0x0205. The walk whose "by" is null is no part of it. Each search
// made on the thread that sent the reset takes one step.
TEST_F(ReplayTest, ComesBackAfterItsResetAsTheSearchesOfItsThreadSawIt) {
    const SIM_REPORT reset = RequestOf(CMD_RESET);
    Replay(StartLine() + WalkLine("listing", "null", {InterfaceJson()}) +
           ExchangeLine("device d1", 1, reset, reset, true, false) +
           WalkLine("search", "\"device d1\"", {}) +
           WalkLine("search", "\"device d1\"", {}, false) +
           WalkLine("search", "null", {}) + // another connection's
           WalkLine("search", "\"device d1\"",
                    {InterfaceJson("device d1", "/dev/hidraw1", "d1", 4098, 0x0205, "\"D1\"")}));
    const HID_HANDLE hDevice = OpenAt(0);
    SIM_REPORT buffer = reset;
    m_bus.SetFeature(hDevice, buffer.data(), 40);
    // Another thread's searches do not move the device on.
    std::thread other([this] { EXPECT_EQ(Listed(), 1u); });
    // Joining at once keeps the order fixed: the other thread has listed the device before the
    // reset's exchange is completed.
    other.join();
    // The recorded fetch fails, which completes the exchange; from here on the device is off the
    // bus.
    m_bus.GetFeature(hDevice, buffer.data(), 40);
    m_bus.Close(hDevice);
    std::thread afterReset([this] {
        // Three searches are enough to tell: if this thread's calls took steps of the script, the
        // third would find the device back.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Listed(), 0u);
        }
    });
    afterReset.join();

    EXPECT_EQ(Listed(), 0u); // the first search after it, then a failed one
    EXPECT_EQ(Listed(), 0u);
    // The first pass takes the last step of the script; the other two go past its end and must see
    // the same state again.
    for (int i = 0; i < 3; ++i) { // back, and then as the last one saw it
        SCOPED_TRACE(i);
        ASSERT_EQ(Listed(), 1u);
        // The device is opened anew in each pass, as the handle from before the reset is closed
        // and the identity has changed from 4097 and 0x0204.
        const HID_HANDLE hBack = OpenAt(0);
        HID_ATTRIBUTES attributes{HID_ATTRIBUTES_SIZE, 0, 0, 0};
        ASSERT_TRUE(m_bus.GetAttributes(hBack, &attributes));
        EXPECT_EQ(attributes.ProductID, 4098);
        EXPECT_EQ(attributes.VersionNumber, 0x0205);
        m_bus.Close(hBack);
    }
    // Searches beyond the recorded ones are no divergence, since Finish still returns true after
    // them.
    EXPECT_TRUE(m_pReplay->Finish());
}

} // namespace
