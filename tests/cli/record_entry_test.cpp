// /record in-process: the dialog's verdicts in a recording, and a run
// without /record (or with one that cannot be opened) reads nothing more of
// the host than before.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "device/chid.h"
#include "firmware/image_digest.h"
#include "firmware/orvik_defs.h"
#include "gui/gui.h"
#include "tests/support/fake_dialog_backend.h"

#ifdef ORVIK_JSON_PYTHON
#include "tests/support/child_process.h"
#endif

namespace {

class RecordTest : public CCliTest {
protected:
    ~RecordTest() override {
        // The dialog's connection outlives the dialog by design.
        delete g_pDialogHid;
        g_pDialogHid = nullptr;
    }

    // The recording's lines, each checked against the published schema.
    std::vector<std::string> Lines(const std::wstring& strPath) {
#ifdef ORVIK_JSON_PYTHON
        const CHILD_RESULT check =
            RunChild({ORVIK_JSON_PYTHON, ORVIK_RECORDING_CHECKER, ORVIK_RECORDING_SCHEMA,
                      std::filesystem::path(strPath).string()},
                     "", 60000);
        EXPECT_EQ(check.nStatus, 0) << check.strOutput << check.strErrors;
#endif
        std::vector<std::string> lines;
        std::istringstream content(ReadFile(strPath));
        for (std::string strLine; std::getline(content, strLine);) {
            lines.push_back(strLine);
        }
        return lines;
    }

    // The dialog on the devices of simArgs, the user clicking "Update FW" and
    // waiting for the end, recorded: its verdicts are messages, in order.
    void RunDialog(const std::vector<std::wstring>& simArgs,
                   const std::vector<std::string>& messages) {
        AttachSim(simArgs);
        CFakeDialogBackend dialog(&m_clock);
        const CHostServicesScope dialogs(static_cast<CDialogBackend&>(dialog));
        dialog.SetScript([](CFakeDialogBackend& dlg) {
            ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
            dlg.RunUntil(
                [&] {
                    return !dlg.TimerRunning(IDT_DOWNLOAD) && !dlg.TimerRunning(IDT_DEVICE_POLL);
                },
                2000);
        });
        const std::wstring strRecord = PathOf("dialog.jsonl");
        EXPECT_EQ(Run({L"/record", strRecord}), 0);
        EXPECT_EQ(dialog.RunCount(), 1);

        const std::vector<std::string> lines = Lines(strRecord);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find("\"arguments\": [\"/record\", "), std::string::npos);
        EXPECT_NE(lines.front().find("\"images\": {\"Orvik2-A\": \"" +
                                     BuiltInImageDigest(DEVICE_TYPE_A) + "\", \"Orvik2-B\": \"" +
                                     BuiltInImageDigest(DEVICE_TYPE_B) + "\"}}"),
                  std::string::npos)
            << lines.front();
        std::vector<std::string> verdicts;
        for (const std::string& strMessage : messages) {
            verdicts.push_back(
                "\"device\": \"device sim-device-0\", \"result\": null, \"message\": \"" +
                strMessage + "\"}");
        }
        EXPECT_EQ(Of(lines, "verdict"), verdicts);
        EXPECT_EQ(Of(lines, "end"), std::vector<std::string>{"\"status\": 0}"});
        // Every report the dialog sent is in it, once.
        std::size_t nSets = 0;
        for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
            nSets += call.bSet ? 1 : 0;
        }
        EXPECT_EQ(Of(lines, "exchange").size(), nSets);
    }

    // The lines of one type, from their "device" member on (the time left out).
    static std::vector<std::string> Of(const std::vector<std::string>& lines, const char* pszType) {
        std::vector<std::string> found;
        const std::string strStart = std::string("{\"type\": \"") + pszType + "\", \"t\": ";
        for (const std::string& strLine : lines) {
            if (strLine.rfind(strStart, 0) == 0) {
                const std::size_t nAfterTime = strLine.find(", ", strStart.size());
                found.push_back(strLine.substr(nAfterTime + 2));
            }
        }
        return found;
    }
};

// The dialog records what it shows as each verdict, without a result name:
// its run with the device these simulator options attach, the user
// clicking "Update FW" and waiting for the end.
TEST_F(RecordTest, TheDialogsVerdictsAreWhatItShowsOfAnUpdate) {
    RunDialog({L"--sim-device=A:0204"}, {"FW ready to update", "FW up to date"});
}

TEST_F(RecordTest, TheDialogsVerdictsAreWhatItShowsOfARefusedBlock) {
    RunDialog({L"--sim-device=B:0203", L"--sim-fault=refuse=30:85"},
              {"FW ready to update", "Programming failure, Device reports -123 error"});
}

// What the host tells of its interfaces is read for a recording alone: a
// run without /record, or with one that did not open, reads what it always
// read; the reports sent are the same with or without it.
TEST_F(RecordTest, WithoutARecordingNothingMoreIsRead) {
    AttachSim({L"--sim-device=A:0205", L"--sim-device=B:0205"});
    for (const std::vector<std::wstring>& args :
         {std::vector<std::wstring>{L"/list"}, std::vector<std::wstring>{L"/s"},
          std::vector<std::wstring>{L"/s", L"/all"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto Reads = [this](std::vector<std::wstring> runArgs,
                                  std::vector<SIM_FEATURE_CALL>* pCalls) {
            m_host.m_nReads = 0;
            m_bus.ClearRecord();
            Run(runArgs);
            *pCalls = m_bus.Record();
            return m_host.m_nReads.load();
        };
        std::vector<SIM_FEATURE_CALL> plainCalls, refusedCalls, recordedCalls;
        const int nPlain = Reads(args, &plainCalls);
        std::vector<std::wstring> refused = args;
        refused.insert(refused.end(), {L"/record", PathOf("none/x.jsonl")});
        const int nRefused = Reads(refused, &refusedCalls);
        std::vector<std::wstring> recorded = args;
        recorded.insert(recorded.end(), {L"/record", PathOf("reads.jsonl")});
        const int nRecorded = Reads(recorded, &recordedCalls);

        EXPECT_GT(nPlain, 0);
        EXPECT_EQ(nRefused, nPlain);
        EXPECT_GT(nRecorded, nPlain);
        ASSERT_EQ(recordedCalls.size(), plainCalls.size());
        ASSERT_EQ(refusedCalls.size(), plainCalls.size());
        for (std::size_t i = 0; i < plainCalls.size(); ++i) {
            EXPECT_EQ(recordedCalls[i].buffer, plainCalls[i].buffer) << "call " << i;
            EXPECT_EQ(refusedCalls[i].buffer, plainCalls[i].buffer) << "call " << i;
        }
    }
}

} // namespace

// A recording whose lines could not all be written is not left to pass for
// a whole one, and the run's status stays the update's.
TEST_F(RecordTest, ARecordingThatLostLinesIsSaidAtTheEnd) {
    AttachSim({L"--sim-device=A:0204"});
    m_runtime.m_bFailRecordingClose = true;
    EXPECT_EQ(Run({L"/s", L"/record", PathOf("lost.jsonl")}), 0);
    const std::wstring strSaid = L"Could not write record file " + PathOf("lost.jsonl") + L"\n";
    EXPECT_NE(std::find(m_runtime.m_errors.begin(), m_runtime.m_errors.end(), strSaid),
              m_runtime.m_errors.end());

    m_runtime.m_bFailRecordingClose = false;
    m_runtime.m_errors.clear();
    EXPECT_EQ(Run({L"/s", L"/record", PathOf("whole.jsonl")}), 0);
    for (const std::wstring& strError : m_runtime.m_errors) {
        EXPECT_EQ(strError.find(L"Could not write record file"), std::wstring::npos) << strError;
    }
}
