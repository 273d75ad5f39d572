// The download engine: START, one DATA block per call, then end of data and
// RESET.
#include <algorithm>
#include <cstring>

#include "device/chid.h"
#include "device/open_transfers.h"
#include "firmware/firmware_image.h"

namespace {

std::uint32_t ReadLe16(const std::uint8_t* pBytes) {
    return static_cast<std::uint32_t>(pBytes[0]) | (static_cast<std::uint32_t>(pBytes[1]) << 8);
}

// Byte 2 of a DATA or end-of-data reply: 0 accepted, else the device's
// refusal code as a signed byte. DOWNLOAD_BAD_REPLY when the device did not
// answer DATA.
int JudgeDataReply(const std::uint8_t (&byReply)[FEATURE_REPORT_SIZE]) {
    if (byReply[REPORT_CMD_BYTE] != CMD_DATA) {
        return DOWNLOAD_BAD_REPLY;
    }
    return static_cast<std::int8_t>(byReply[REPORT_STATUS_BYTE]);
}

} // namespace

int CHID::StartDownload(int nType) {
    FIRMWARE_COPY image = LoadFirmwareImage(nType);
    // An empty image has nothing to send; restarting the device on it would
    // only lose the firmware it has.
    if (!image.pBytes || image.nSize == 0) {
        return START_NO_IMAGE;
    }
    // Counted before START is sent: a stop requested later waits for this
    // transfer's end, and none opens after one.
    if (!m_bTransferOpen) {
        if (!OpenTransfers().Open()) {
            return START_INTERRUPTED;
        }
        m_bTransferOpen = true;
    }

    m_pImage = std::move(image.pBytes);
    m_nBytesRemaining = image.nSize;
    m_nImageSize = image.nSize;
    m_pReadPos = m_pImage.get();
    m_nState = DL_STARTED;
    m_nOffset = 0;

    std::uint8_t byReport[FEATURE_REPORT_SIZE] = {};
    byReport[REPORT_CMD_BYTE] = CMD_START;
    Exchange(byReport);

    if (byReport[REPORT_CMD_BYTE] != CMD_START) {
        return EndTransfer(START_NOT_ACKNOWLEDGED);
    }
    m_nBlockSize = ReadLe16(&byReport[REPORT_BLOCK_SIZE_BYTE]);
    m_nCapacity = ReadLe16(&byReport[REPORT_CAPACITY_BYTE]);

    // A block of 0 bytes would never finish the transfer, and one above the
    // payload does not fit the report.
    if (m_nBlockSize == 0 || m_nBlockSize > REPORT_MAX_PAYLOAD) {
        return EndTransfer(START_BAD_BLOCK_SIZE);
    }
    if (m_nCapacity < m_nImageSize) {
        return EndTransfer(START_TOO_LARGE);
    }
    SetKeepAwake(true);
    return 0;
}

int CHID::DownloadNextBlock() {
    if (m_nState != DL_STARTED && m_nState != DL_SENDING) {
        return DOWNLOAD_NOT_STARTED;
    }

    std::uint8_t byReport[FEATURE_REPORT_SIZE] = {};
    byReport[REPORT_CMD_BYTE] = CMD_DATA;
    byReport[REPORT_LENGTH_BYTE] = static_cast<std::uint8_t>(m_nBlockSize & 0xFF);
    byReport[REPORT_OFFSET_LO_BYTE] = static_cast<std::uint8_t>(m_nOffset & 0xFF);
    byReport[REPORT_OFFSET_HI_BYTE] = static_cast<std::uint8_t>((m_nOffset >> 8) & 0xFF);
    // The last block of an image that is not a multiple of the block size
    // ends in zero filler, already in the buffer.
    const std::uint32_t nBlock = std::min(m_nBlockSize, REPORT_MAX_PAYLOAD);
    const std::uint32_t nTaken = std::min(nBlock, m_nBytesRemaining);
    std::memcpy(&byReport[REPORT_PAYLOAD_BYTE], m_pReadPos, nTaken);
    // Moving by what was taken keeps the read position inside the copy.
    m_pReadPos += nTaken;
    m_nState = DL_SENDING;

    // The block counts as sent once it is on its way.
    m_nBytesRemaining = m_nBytesRemaining > m_nBlockSize ? m_nBytesRemaining - m_nBlockSize : 0;
    m_nOffset += static_cast<std::int32_t>(m_nBlockSize);
    Exchange(byReport);

    int nResult = JudgeDataReply(byReport);
    if (nResult != 0) {
        return EndTransfer(nResult);
    }
    if (m_nBytesRemaining != 0) {
        return 0;
    }

    std::memset(byReport, 0, sizeof(byReport));
    byReport[REPORT_CMD_BYTE] = CMD_DATA; // length 0 at offset 0: end of data
    Exchange(byReport);
    nResult = JudgeDataReply(byReport);
    if (nResult != 0) {
        return EndTransfer(nResult);
    }

    // The device may already be restarting; its reply to RESET is not read.
    std::memset(byReport, 0, sizeof(byReport));
    byReport[REPORT_CMD_BYTE] = CMD_RESET;
    Exchange(byReport);
    return EndTransfer(DOWNLOAD_DONE);
}
