#include "hosts/linux/hidraw_location.h"

#include <climits>
#include <cstdlib>

#include <unistd.h>

std::string HidrawPortKey(const std::string& strPath, const std::string& strSysRoot) {
    const std::string::size_type nSlash = strPath.rfind('/');
    const std::string strNode = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    if (strNode.rfind("hidraw", 0) != 0) {
        return strPath;
    }
    // .../1-2/1-2:1.0/0003:VVVV:PPPP.NNNN: the last part is renamed at every
    // restart, its parent is the USB interface on the port.
    const std::string strLink = strSysRoot + "/class/hidraw/" + strNode + "/device";
    char szReal[PATH_MAX];
    if (realpath(strLink.c_str(), szReal) == nullptr) {
        return strPath;
    }
    std::string strDevice(szReal);
    const std::string::size_type nParent = strDevice.rfind('/');
    if (nParent == std::string::npos || nParent == 0) {
        return strPath;
    }
    return strDevice.substr(0, nParent);
}

std::string HidrawDeviceKey(const std::string& strPath, const std::string& strSysRoot) {
    const std::string strPort = HidrawPortKey(strPath, strSysRoot);
    if (strPort == strPath) {
        return strPath;
    }
    // .../1-2/1-2:1.0: a USB interface (it has bInterfaceNumber); the
    // device is its parent, 1-2.
    if (::access((strPort + "/bInterfaceNumber").c_str(), F_OK) != 0) {
        return strPort;
    }
    const std::string::size_type nParent = strPort.rfind('/');
    if (nParent == std::string::npos || nParent == 0) {
        return strPort;
    }
    return strPort.substr(0, nParent);
}
