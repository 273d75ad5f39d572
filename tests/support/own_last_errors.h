// The last-error rule of a host: two threads fail on it, one after the other,
// and each then reads the text its own call left, never the other's (the
// threads of /all call one host at once).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <string>
#include <thread>

#include "platform/hid_host.h"

inline void ExpectOwnLastErrors(CHidHost& host, const std::function<void()>& firstFails,
                                const std::wstring& strFirst,
                                const std::function<void()>& secondFails,
                                const std::wstring& strSecond) {
    std::latch firstFailed(1);
    std::latch secondFailed(1);
    std::wstring strFirstRead;
    std::wstring strSecondRead;
    std::thread first([&] {
        firstFails();
        firstFailed.count_down();
        secondFailed.wait();
        strFirstRead = host.LastErrorText();
    });
    std::thread second([&] {
        firstFailed.wait();
        secondFails();
        secondFailed.count_down();
        strSecondRead = host.LastErrorText();
    });
    first.join();
    second.join();
    EXPECT_EQ(strFirstRead, strFirst);
    EXPECT_EQ(strSecondRead, strSecond);
}
