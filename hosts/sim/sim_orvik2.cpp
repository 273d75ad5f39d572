#include "hosts/sim/sim_orvik2.h"

#include <algorithm>

#include "device/report.h"
#include "firmware/orvik_defs.h"

namespace {

std::uint16_t ReadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void WriteLe16(std::uint8_t* p, std::uint16_t n) {
    p[0] = static_cast<std::uint8_t>(n & 0xFF);
    p[1] = static_cast<std::uint8_t>(n >> 8);
}

// Whether the protocol gives byte nByte of the reply to byCommand a meaning:
// the report ID and the command byte always, then START's capacity and block
// size, or the status of every other command. RESET's reply, sent as the
// firmware restarts, means nothing more.
bool IsDefinedReplyByte(std::uint8_t byCommand, std::uint32_t nByte) {
    if (nByte == REPORT_ID_BYTE || nByte == REPORT_CMD_BYTE) {
        return true;
    }
    switch (byCommand) {
    case CMD_START:
        return nByte >= REPORT_CAPACITY_BYTE && nByte < REPORT_BLOCK_SIZE_BYTE + 2;
    case CMD_RESET:
        return false;
    default:
        return nByte == REPORT_STATUS_BYTE;
    }
}

} // namespace

CSimOrvik2::CSimOrvik2(std::uint16_t nVendorId, std::uint16_t nProductId, std::uint16_t nVersion,
                       const SIM_FAULTS& faults)
    : CSimDevice(nVendorId, nProductId, nVersion), m_faults(faults) {
    SetManufacturer(u"Orvik");
    SetProduct(nProductId == PRODUCT_ID_B ? u"Orvik2-B" : u"Orvik2-A");
}

bool CSimOrvik2::OnSetFeature(const SIM_REPORT& request, std::uint64_t nNowMs) {
    // A new request always replaces the reply, so a skipped reply never
    // outlives the request it belonged to.
    m_bSkipNextReply = false;
    switch (request[REPORT_CMD_BYTE]) {
    case CMD_IDENTIFY:
        Answer(CMD_IDENTIFY, SIM_GENERATION_ORVIK2);
        break;
    case CMD_START:
        OnStart();
        break;
    case CMD_DATA:
        if (request[REPORT_LENGTH_BYTE] == 0 && request[REPORT_OFFSET_LO_BYTE] == 0 &&
            request[REPORT_OFFSET_HI_BYTE] == 0) {
            OnEndOfData();
        } else {
            OnData(request);
        }
        break;
    case CMD_RESET:
        OnReset(nNowMs);
        break;
    default:
        Answer(request[REPORT_CMD_BYTE], SIM_STATUS_UNKNOWN_COMMAND);
        break;
    }
    if (m_faults.bReplyNoise) {
        for (std::uint32_t i = 0; i < SIM_REPORT_SIZE; ++i) {
            if (!IsDefinedReplyByte(request[REPORT_CMD_BYTE], i)) {
                m_reply[i] = SIM_REPLY_NOISE;
            }
        }
    }
    return true;
}

bool CSimOrvik2::OnGetFeature(SIM_REPORT& reply) {
    if (m_bSkipNextReply) {
        m_bSkipNextReply = false;
        return false;
    }
    reply = m_reply;
    return true;
}

void CSimOrvik2::Answer(std::uint8_t byCommand, std::uint8_t byStatus) {
    m_reply.fill(0);
    m_reply[REPORT_CMD_BYTE] = byCommand;
    m_reply[REPORT_STATUS_BYTE] = byStatus;
}

void CSimOrvik2::OnStart() {
    m_bSkipNextReply = m_faults.bStartNoReply;
    if (m_faults.bStartNak) {
        Answer(SIM_GARBLED_COMMAND, 0);
        return;
    }
    const std::uint16_t nCapacity = m_faults.nCapacity.value_or(SIM_DEFAULT_CAPACITY);
    m_nBlockSize = m_faults.nBlockSize.value_or(SIM_DEFAULT_BLOCK_SIZE);
    // A new transfer erases the flash: an image is only as good as the
    // transfer that wrote it.
    m_flash.assign(nCapacity, 0);
    m_bValidImage = false;
    m_nImageSize = 0;
    m_bInTransfer = true;
    m_nExpectedOffset = 0;
    m_nBlocks = 0;
    Answer(CMD_START, 0);
    WriteLe16(&m_reply[REPORT_CAPACITY_BYTE], nCapacity);
    WriteLe16(&m_reply[REPORT_BLOCK_SIZE_BYTE], m_nBlockSize);
}

void CSimOrvik2::OnData(const SIM_REPORT& request) {
    if (!m_bInTransfer) {
        Answer(CMD_DATA, SIM_STATUS_NOT_IN_TRANSFER);
        return;
    }
    const std::uint32_t nBlock = m_nBlocks++;
    const std::uint32_t nLength = request[REPORT_LENGTH_BYTE];
    const std::uint16_t nOffset = ReadLe16(&request[REPORT_OFFSET_LO_BYTE]);
    const bool bRefuse = m_faults.nRefuseBlock && *m_faults.nRefuseBlock == nBlock;

    std::uint8_t byStatus = SIM_STATUS_OK;
    if (nLength == 0 || nLength != (m_nBlockSize & 0xFFu) || nLength > REPORT_MAX_PAYLOAD) {
        byStatus = SIM_STATUS_BAD_LENGTH;
    } else if (nOffset != (m_nExpectedOffset & 0xFFFFu)) {
        byStatus = SIM_STATUS_BAD_OFFSET;
    } else {
        // Filler past the end of the flash is harmless; data there is not.
        const std::uint8_t* pBlock = &request[REPORT_PAYLOAD_BYTE];
        const std::uint32_t nFits =
            m_nExpectedOffset < m_flash.size()
                ? std::min<std::uint32_t>(nLength, static_cast<std::uint32_t>(m_flash.size()) -
                                                       m_nExpectedOffset)
                : 0;
        if (nFits == 0 || std::any_of(pBlock + nFits, pBlock + nLength,
                                      [](std::uint8_t by) { return by != 0; })) {
            byStatus = SIM_STATUS_OVER_CAPACITY;
        } else if (!bRefuse) {
            std::copy(pBlock, pBlock + nFits, m_flash.begin() + m_nExpectedOffset);
            m_nExpectedOffset += nLength;
        }
    }
    if (bRefuse) {
        byStatus = m_faults.byRefuseStatus;
    }

    Answer(CMD_DATA, byStatus);
    if (m_faults.nBadReplyBlock && *m_faults.nBadReplyBlock == nBlock) {
        m_reply[REPORT_CMD_BYTE] = SIM_GARBLED_COMMAND;
    }
    if (m_faults.nNoReplyBlock && *m_faults.nNoReplyBlock == nBlock) {
        m_bSkipNextReply = true;
    }
    // It leaves once it has taken the block; a refused block keeps it here.
    if (m_faults.nUnplugBlock && *m_faults.nUnplugBlock == nBlock && byStatus == SIM_STATUS_OK) {
        m_bInTransfer = false;
        Unplug();
    }
}

std::uint8_t CSimOrvik2::CheckImage() {
    // The image ends at its last nonzero byte, the descriptor's
    // bNumConfigurations; the filler of the last block is zero.
    const std::uint32_t nReceived =
        std::min<std::uint32_t>(m_nExpectedOffset, static_cast<std::uint32_t>(m_flash.size()));
    std::uint32_t nEnd = nReceived;
    while (nEnd > 0 && m_flash[nEnd - 1] == 0) {
        --nEnd;
    }
    if (nEnd < SIM_DESCRIPTOR_SIZE) {
        return SIM_STATUS_IMAGE_INVALID;
    }
    const std::uint8_t* pDescriptor = &m_flash[nEnd - SIM_DESCRIPTOR_SIZE];
    if (pDescriptor[0] != SIM_DESCRIPTOR_SIZE || pDescriptor[1] != 1 ||
        ReadLe16(pDescriptor + 8) != VendorId() || ReadLe16(pDescriptor + 10) != ProductId()) {
        return SIM_STATUS_IMAGE_INVALID;
    }
    m_nImageSize = nEnd;
    m_nImageProductId = ReadLe16(pDescriptor + 10);
    m_nImageVersion = ReadLe16(pDescriptor + 12);
    return SIM_STATUS_OK;
}

void CSimOrvik2::OnEndOfData() {
    if (!m_bInTransfer) {
        Answer(CMD_DATA, SIM_STATUS_NOT_IN_TRANSFER);
        return;
    }
    std::uint8_t byStatus = CheckImage();
    if (m_faults.byEodStatus) {
        byStatus = *m_faults.byEodStatus;
    }
    m_bValidImage = byStatus == SIM_STATUS_OK && m_nImageSize != 0;
    m_bInTransfer = false;
    Answer(CMD_DATA, byStatus);
    if (m_faults.bEodBadReply) {
        m_reply[REPORT_CMD_BYTE] = SIM_GARBLED_COMMAND;
    }
    m_bSkipNextReply = m_faults.bEodNoReply;
}

void CSimOrvik2::OnReset(std::uint64_t nNowMs) {
    ++m_nResets;
    m_bInTransfer = false;
    Answer(CMD_RESET, 0);
    if (m_faults.bNoReturn) {
        Leave(std::nullopt);
    } else {
        Leave(nNowMs + m_faults.nReturnDelayMs.value_or(SIM_DEFAULT_RETURN_DELAY_MS));
    }
}

void CSimOrvik2::OnReturn() {
    // The restarted firmware has forgotten the last request.
    m_reply.fill(0);
    if (m_bValidImage) {
        SetIdentity(m_nImageProductId, m_nImageVersion);
    }
    if (m_faults.nReturnVersion) {
        SetIdentity(ProductId(), *m_faults.nReturnVersion);
    }
}
