#include "cli/version_rule.h"

#include "firmware/orvik_defs.h"

VERSION_RULE CommandLineRule(int nDeviceType, int nVersion) {
    if (nDeviceType == DEVICE_TYPE_SUCCESSOR) {
        return RULE_SUCCESSOR;
    }
    if (nVersion >= FW_VERSION_MIN_UPDATABLE && nVersion < FW_VERSION_CURRENT) {
        return RULE_UPDATE;
    }
    return nVersion == FW_VERSION_CURRENT ? RULE_CURRENT : RULE_NOT_COMPATIBLE;
}
