// The reader of recordings: its JSON, the lines a replay needs and every
// refusal with the line it names, and the shown serials read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/device_names.h"
#include "device/chid.h"
#include "hosts/sim/sim_json.h"
#include "hosts/sim/sim_recording.h"
#include "platform/utf16_text.h"
#include "tests/sim/recording_lines.h"

namespace {

// Feeds texts to ParseSimJson and ParseSimRecording and checks either the values read or the exact
// message of the refusal. The JSON parser's messages name a column; the recording parser's name a
// line and, for a line that is not JSON, carry the column message behind it. Accepting tests pack
// many cases into one text, while refusing tests are tables whose rows are parsed one by one into
// new objects. The last test runs serials through ShownSerial and back through SerialFromShown,
// which must undo it exactly.
TEST(SimJsonTest, ReadsEveryKindOfValue) {
    SIM_JSON value;
    std::string strError;
    // The raw literals join into one text and keep their backslashes, so the parser and not the
    // C++ compiler decodes the escapes. The blanks before and after the object are part of the
    // case.
    ASSERT_TRUE(ParseSimJson(R"( {"a": [1, -9223372036854775808, 2.5, 1e3, 99999999999999999999,)"
                             R"( true, false, null], "s": "q\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00)"
                             R"(\udc00é😀", "e": {}} )",
                             &value, &strError))
        << strError;
    ASSERT_EQ(value.nKind, SIM_JSON_OBJECT);
    const SIM_JSON* pArray = value.Member(u"a");
    ASSERT_NE(pArray, nullptr);
    ASSERT_EQ(pArray->items.size(), 8u);
    EXPECT_EQ(pArray->items[0].nKind, SIM_JSON_INTEGER);
    EXPECT_EQ(pArray->items[0].nInteger, 1);
    // Without its sign this number is one more than INT64_MAX, so code that read the digits into a
    // signed 64-bit integer and negated them afterwards would overflow.
    EXPECT_EQ(pArray->items[1].nInteger, INT64_MIN);
    EXPECT_EQ(pArray->items[2].nKind, SIM_JSON_NUMBER);
    // 1e3 equals 1000, but a fraction or an exponent makes a value a NUMBER, not an INTEGER.
    EXPECT_EQ(pArray->items[3].nKind, SIM_JSON_NUMBER);
    EXPECT_EQ(pArray->items[4].nKind, SIM_JSON_NUMBER); // too large to keep
    EXPECT_TRUE(pArray->items[5].bValue);
    EXPECT_EQ(pArray->items[6].nKind, SIM_JSON_BOOL);
    EXPECT_FALSE(pArray->items[6].bValue);
    EXPECT_EQ(pArray->items[7].nKind, SIM_JSON_NULL);
    const SIM_JSON* pString = value.Member(u"s");
    ASSERT_NE(pString, nullptr);
    // A pair escaped or written out is the same two units; a lone half stays.
    EXPECT_EQ(pString->strValue, u"q\"\\/\b\f\n\r\t\u00e9\xD83D\xDE00\xDC00\u00e9\xD83D\xDE00");
    EXPECT_EQ(value.Member(u"e")->nKind, SIM_JSON_OBJECT);
    // A member that is absent gives a null pointer, while one written as null gives a value of
    // kind SIM_JSON_NULL.
    EXPECT_EQ(value.Member(u"none"), nullptr);
}

TEST(SimJsonTest, RefusesWhatIsNotOneJsonValue) {
    // The 16 closing brackets match SIM_JSON_MAX_DEPTH opening ones, so this text is whole only
    // while that limit is 16. One more bracket in front makes the 17th opening the one refused,
    // hence column 17 in the table.
    const std::string strDeep = std::string(SIM_JSON_MAX_DEPTH, '[') + std::string(16, ']');
    const std::string strTooDeep = "[" + strDeep + "]";
    // Columns count bytes from 1, and a text that ends early is refused one past its end: {"a": 1
    // has 7 bytes and fails at column 8. In UTF-8, C3 28 fails at the second byte, which cannot
    // continue the first; C0 AF, ED A0 80 and F4 90 80 80 are well-formed sequences with a
    // forbidden value, so they fail at their first byte.
    struct {
        std::string strText;
        const char* pszError;
    } const cases[] = {
        {"", "column 1: the text ends where a value should be"},
        {"{\"a\": 1} x", "column 10: text after the value"},
        {"{\"a\": 1, \"a\": 2}", "column 10: a member named twice"},
        {"{\"a\" 1}", "column 6: ':' should follow a member name"},
        {"{a: 1}", "column 2: a member name should be here"},
        {"[1 2]", "column 4: ',' or ']' should be here"},
        {"{\"a\": 1", "column 8: ',' or '}' should be here"},
        {"\"abc", "column 5: the text ends inside a string"},
        {"\"a\tb\"", "column 3: a control character inside a string"},
        {"\"\\x41\"", "column 3: an unknown escape"},
        {"\"\\u12g4\"", "column 6: \\u should be followed by four hex digits"},
        {"\"\xC3\x28\"", "column 3: not UTF-8"},
        {"\"\xC0\xAF\"", "column 2: not UTF-8"},         // overlong
        {"\"\xED\xA0\x80\"", "column 2: not UTF-8"},     // an encoded surrogate
        {"\"\xF4\x90\x80\x80\"", "column 2: not UTF-8"}, // past U+10FFFF
        {"01", "column 2: a number with a leading zero"},
        {"-", "column 2: a digit should be here"},
        {"1.", "column 3: a digit should be here"},
        {"tru", "column 1: not a JSON value"},
        {strTooDeep, "column 17: nested too deeply"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.strText);
        SIM_JSON value;
        std::string strError;
        EXPECT_FALSE(ParseSimJson(test.strText, &value, &strError));
        EXPECT_EQ(strError, test.pszError);
    }
    // Nesting of exactly the maximum depth still parses, which puts the refusal above at the limit
    // and not below it.
    SIM_JSON value;
    std::string strError;
    EXPECT_TRUE(ParseSimJson(strDeep, &value, &strError)) << strError;
}

// One text carries two devices, a reset with the searches after it, and a second recording. The
// walks' "by" decides which device a search belongs to, and the order in the listing decides the
// order of devices and interfaces.
TEST(SimRecordingTest, ReadsTheDevicesTheirInterfacesAndWhatTheySaid) {
    const SIM_REPORT identify = RequestOf(CMD_IDENTIFY);
    const SIM_REPORT reset = RequestOf(CMD_RESET);
    const std::string strText =
        StartLine() +
        // The listing: device 1 with two interfaces around device 2's.
        WalkLine("listing", "null",
                 {InterfaceJson("device d1", "/dev/hidraw1", "d1", 4097, 0x0204, R"("A\\\\1")", 1),
                  InterfaceJson("device d2", "/dev/hidraw2", "d2", 4098, 0x0203, "null"),
                  InterfaceJson("device d1", "/dev/hidraw3", "d1", 4097, 0x0204, R"("A\\\\1")")}) +
        ExchangeLine("device d1", 1, identify, identify) +
        ExchangeLine("device d1", 2, reset, reset, true, false) +
        R"({"type": "verdict", "t": 9, "device": "device d1", "result": "updated", "message": "x"})"
        "\n" +
        // After the reset: gone, then back at 2.05 as Orvik2-B; another
        // connection's walk is not its.
        WalkLine("search", "\"device d1\"", {}) +
        WalkLine("search", "\"device d2\"",
                 {InterfaceJson("device d2", "/dev/hidraw2", "d2", 4098, 0x0203, "null")}) +
        WalkLine("search", "\"device d1\"",
                 {InterfaceJson("device d1", "/dev/hidraw1", "d1", 4098, 0x0205, R"("A\\\\1")")}) +
        R"({"type": "end", "t": 10, "status": 0, "later": [1.5]})"
        "\n" +
        // The next recording is not read.
        StartLine(2) + "not JSON\n";

    SIM_RECORDING recording;
    std::wstring strError;
    // Success also covers the last two lines of the text: format 2 and a line that is not JSON
    // would each have been refused had they been read.
    ASSERT_TRUE(ParseSimRecording(strText, &recording, &strError)) << strError;
    EXPECT_EQ(recording.started.nYear, 2026);
    EXPECT_EQ(recording.started.nSecond, 48);
    EXPECT_EQ(recording.images["Orvik2-A"], std::optional<std::string>("sha256:aa"));
    EXPECT_EQ(recording.images["Orvik2-B"], std::nullopt);

    // Three interfaces make two devices, as they are grouped by their device name and kept in the
    // order in which each name first appears.
    ASSERT_EQ(recording.devices.size(), 2u);
    const SIM_RECORDED_DEVICE& first = recording.devices[0];
    EXPECT_EQ(first.strKey, "device d1");
    EXPECT_EQ(first.identity.nProductId, 4097);
    // The serial is decoded twice. The recording holds A\\\\1, which JSON turns into A\\1, the
    // shown form, and that reads back as A\1.
    EXPECT_EQ(first.identity.strSerial, std::optional<std::u16string>(u"A\\1"));
    // A null serial means the device gave none, which is kept apart from an empty one.
    EXPECT_EQ(recording.devices[1].identity.strSerial, std::nullopt);
    ASSERT_EQ(first.exchanges.size(), 2u);
    // Lines count from 1 over the whole text: the start line, the listing, exchange 1, then this
    // one.
    EXPECT_EQ(first.exchanges[1].nLine, 4u);
    EXPECT_EQ(first.exchanges[1].sent[REPORT_CMD_BYTE], CMD_RESET);
    EXPECT_TRUE(first.exchanges[1].bSetOk);
    EXPECT_FALSE(first.exchanges[1].bGetOk);
    // One reset gives one list of what the searches saw. It has two entries because the walk made
    // by device d2 in between is left out.
    ASSERT_EQ(first.restarts.size(), 1u);
    ASSERT_EQ(first.restarts[0].size(), 2u);
    // The search that listed no interfaces stands as an entry with no identity, so the time the
    // device was away is kept step by step.
    EXPECT_FALSE(first.restarts[0][0].has_value());
    ASSERT_TRUE(first.restarts[0][1].has_value());
    EXPECT_EQ(first.restarts[0][1]->nVersion, 0x0205);
    // The product may change over a restart: the identity above stays at 4097, and the new one is
    // kept here.
    EXPECT_EQ(first.restarts[0][1]->nProductId, 4098);

    // The two later searches list interfaces that the listing already found, so they add none to
    // the three.
    ASSERT_EQ(recording.interfaces.size(), 3u);
    // nDevice is an index into recording.devices. Device d1's interfaces are not next to each
    // other, so the expected order is 0, 1, 0.
    const std::size_t devices[] = {0, 1, 0};
    const char* const keys[] = {"/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw3"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recording.interfaces[i].nDevice, devices[i]);
        EXPECT_EQ(recording.interfaces[i].strInterfaceKey, keys[i]);
    }
    EXPECT_EQ(recording.interfaces[0].nUsage, 1);
    EXPECT_EQ(recording.interfaces[2].nFeatureReportLength, 40);
}

// The rows name the line at fault, except for the empty text, which has none. An interface is
// named by its place in the walk counted from 1, not by its "index", which InterfaceJson writes as
// 0.
TEST(SimRecordingTest, RefusesWhatItCannotReplayNamingTheLine) {
    const SIM_REPORT identify = RequestOf(CMD_IDENTIFY);
    const std::string strWalk = WalkLine("listing", "null", {InterfaceJson()});
    const std::string strIdentify = ExchangeLine("device d1", 1, identify, identify);
    // "sent": " is 9 characters long, so offset 9 is the first hex digit. Taking it out leaves 79
    // of the 80.
    std::string strShortReport = strIdentify;
    strShortReport.replace(strShortReport.find("\"sent\": \"") + 9, 1, "");
    // The request's digits begin 0008. They become 00A8, still 80 digits and valid hex, so the
    // upper-case letter alone is the reason for the refusal.
    std::string strUpperReport = strIdentify;
    strUpperReport.replace(strUpperReport.find("\"sent\": \"") + 12, 1, "8");
    strUpperReport.replace(strUpperReport.find("\"sent\": \"") + 11, 1, "A");
    // Rows build on a valid start line where the fault lies further on. In "numbering" the
    // device's first exchange is 2, so it follows exchange 0; in "serial" JSON yields A\q, and \q
    // is no escape of the shown form; 70000 does not fit the 16 bits of a product id.
    struct {
        const char* pszCase;
        std::string strText;
        const wchar_t* pszError;
    } const cases[] = {
        {"empty", "", L"no recording in it (no start line)"},
        {"no start", strWalk, L"line 1: a recording begins with its start line"},
        {"format", StartLine(2),
         L"line 1: format 2 is not known here (this simulator reads format 1)"},
        {"not JSON", StartLine() + "{\"type\": \"walk\",\n",
         L"line 2: not a line of JSON: column 17: a member name should be here"},
        {"blank line", StartLine() + "\n" + strWalk,
         L"line 2: not a line of JSON: column 1: the text ends where a value should be"},
        {"no object", StartLine() + "[1]\n", L"line 2: not a JSON object"},
        {"no type", StartLine() + "{\"t\": 1}\n", L"line 2: \"type\" is not a string"},
        {"started",
         R"({"type": "start", "format": 1, "started": "2026-13-01T00:00:00", "images": {}})"
         "\n",
         L"line 1: \"started\" is not a local time YYYY-MM-DDTHH:MM:SS"},
        {"short report", StartLine() + strWalk + strShortReport,
         L"line 3: \"sent\" is not a report of 80 lower-case hex digits"},
        {"upper-case report", StartLine() + strWalk + strUpperReport,
         L"line 3: \"sent\" is not a report of 80 lower-case hex digits"},
        {"unknown device", StartLine() + strIdentify,
         L"line 2: an exchange of device d1, a device no walk before it found"},
        {"numbering", StartLine() + strWalk + ExchangeLine("device d1", 2, identify, identify),
         L"line 3: exchange 2 of device d1 follows its exchange 0"},
        {"set_ok",
         StartLine() + strWalk + ExchangeLine("device d1", 1, identify, identify, false, true, "1"),
         L"line 3: \"set_ok\" is not true or false"},
        {"key past U+00FF",
         StartLine() + WalkLine("listing", "null", {InterfaceJson("device d1", "/dev/\\u0100")}),
         L"line 2: interface 1 of the walk: \"interface_key\" is not a host's name, its characters "
         L"from U+0000 to U+00FF"},
        {"serial",
         StartLine() + WalkLine("listing", "null",
                                {InterfaceJson("device d1", "k", "d1", 4097, 516, "\"A\\\\q\"")}),
         L"line 2: interface 1 of the walk: \"serial\" is not a serial in its shown form"},
        {"vendor",
         StartLine() + WalkLine("listing", "null", {InterfaceJson("device d1", "k", "d1", 70000)}),
         L"line 2: interface 1 of the walk: \"product_id\" is not an integer from 0 to 65535"},
        {"images",
         R"({"type": "start", "format": 1, "started": "2026-12-19T08:31:48", "images": {"Orvik2-A": 1}})"
         "\n",
         L"line 1: \"images\": \"Orvik2-A\" is not a string or null"},
        {"line too long", StartLine() + std::string(SIM_RECORDING_MAX_LINE + 1, ' ') + "\n",
         L"line 2: longer than 1048576 bytes"},
    };
    for (const auto& test : cases) {
        // The case's name labels a failure, not its text, since one of the texts is over a
        // megabyte long.
        SCOPED_TRACE(test.pszCase);
        SIM_RECORDING recording;
        std::wstring strError;
        EXPECT_FALSE(ParseSimRecording(test.strText, &recording, &strError));
        EXPECT_EQ(strError, test.pszError);
    }
}

// Serials that look like escapes are the hard ones: \x5D here is four characters, a backslash, x,
// 5 and D, and must come back as those four and not as a closing bracket.
TEST(SimRecordingTest, ReadsEveryShownSerialBackToItsSerial) {
    // Surrogates appear as a whole pair, as a high half alone and as a low half before a letter,
    // because a device may send units that are not valid UTF-16.
    const std::u16string serials[] = {u"SIM0001",
                                      u"",
                                      u"\\",
                                      u"#1",
                                      u"a#b",
                                      u"a]b",
                                      u"\\x5D",
                                      u" lead",
                                      u"trail ",
                                      u"a  b",
                                      u"\u00e9\u00ff\u00a0\u00ad",
                                      std::u16string(u"\x01\x1f\x7f\x9f"),
                                      u"\u0100\u202e\u2028",
                                      u"\xD83D\xDE00",
                                      std::u16string(1, u'\xD800'),
                                      std::u16string(1, u'\xDC00') + u"x"};
    for (const std::u16string& strSerial : serials) {
        // The serial as the core holds it, read from a device's buffer.
        std::vector<std::uint8_t> buffer;
        // Each unit goes in as two bytes, the low one first: U+0100 becomes 00 01.
        for (const char16_t ch : strSerial) {
            buffer.push_back(static_cast<std::uint8_t>(ch & 0xFF));
            buffer.push_back(static_cast<std::uint8_t>(ch >> 8));
        }
        // Two zero bytes end the string as a UTF-16 NUL. SIM0001 takes 14 bytes and 2 more, and
        // the empty serial still has a buffer of 2.
        buffer.resize(buffer.size() + 2);
        const std::wstring strShown = ShownSerial(
            DecodeDeviceSerial(buffer.data(), static_cast<std::uint32_t>(buffer.size())));
        // Narrowing each character may lose part of it, which matters little in a label; the check
        // below uses the wide text.
        SCOPED_TRACE(std::string(strShown.begin(), strShown.end()));
        std::u16string strRead;
        ASSERT_TRUE(SerialFromShown(Utf16FromWide(strShown), &strRead));
        EXPECT_EQ(strRead, strSerial);
    }
    // Each of these breaks off or misuses an escape: a backslash with nothing after it, an unknown
    // letter, too few digits, or a digit that is not hex.
    for (const std::u16string_view strBad : {u"\\", u"a\\", u"\\q", u"\\x5", u"\\u12", u"\\xG0"}) {
        std::u16string strRead;
        EXPECT_FALSE(SerialFromShown(strBad, &strRead));
    }
}

} // namespace
