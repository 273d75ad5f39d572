// A number that no other testbed on this machine holds while this one lives.
// The testbed's devices are named after it in sysfs, and the updater locks a
// device system-wide by that name: with their own numbers, the testbeds of
// two suites run at the same time (two build trees, two presets) never find
// each other's devices busy.
#pragma once

class CTestbedSlot {
public:
    // Takes the lowest free number; throws when every one is taken.
    CTestbedSlot();
    ~CTestbedSlot();
    CTestbedSlot(const CTestbedSlot&) = delete;
    CTestbedSlot& operator=(const CTestbedSlot&) = delete;

    // 0 to TESTBED_SLOTS - 1.
    int Number() const { return m_nNumber; }

    // As many as a PCI bus number can tell apart.
    static constexpr int TESTBED_SLOTS = 256;

private:
    int m_nNumber = -1;
    int m_nFd = -1; // its lock file, held until the slot is given back
};
