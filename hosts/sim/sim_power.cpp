#include "hosts/sim/sim_power.h"

void CSimPower::KeepSystemAwake(bool bAwake) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_requests.push_back(bAwake);
    if (bAwake) {
        ++m_nStanding;
    } else if (m_nStanding > 0) {
        --m_nStanding;
    }
}

std::vector<bool> CSimPower::Requests() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

bool CSimPower::KeptAwake() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_nStanding > 0;
}
