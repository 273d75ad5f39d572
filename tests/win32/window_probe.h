// Looks at the dialogs of a running updater from the outside, as a user's
// eyes would: by the window's caption and its controls' IDs. Used by the
// tests of the Windows build; the program itself never calls it.
#pragma once

#include <string>

struct PROBE_RECT {
    int nLeft;
    int nTop;
    int nWidth;
    int nHeight;
};

// A visible top-level window with caption strCaption, in this desktop
// session (other processes' windows included).
bool ProbeFindWindow(const std::wstring& strCaption, PROBE_RECT* pRect);
// Control nId of that window: its text, whether it is enabled, its place on
// the screen and, for a progress bar, its position. False when the window
// or the control is not there.
bool ProbeItemText(const std::wstring& strCaption, int nId, std::wstring* pText);
bool ProbeItemEnabled(const std::wstring& strCaption, int nId, bool* pEnabled);
bool ProbeItemRect(const std::wstring& strCaption, int nId, PROBE_RECT* pRect);
bool ProbeProgressPos(const std::wstring& strCaption, int nId, int* pPos);
// Sends the dialog the notification that button nId sends when it is
// clicked, without waiting for the dialog to handle it.
bool ProbeClickItem(const std::wstring& strCaption, int nId);
// Asks the window to close, as its close box does.
bool ProbeCloseWindow(const std::wstring& strCaption);
// Sends the window the message the system sends at the end of the session
// (WM_QUERYENDSESSION, or WM_ENDSESSION with bEnding), as at a logoff, and
// waits up to nWaitMs for its answer. strWindow is a caption, or
// "class=NAME" for a window of class NAME, shown or not.
enum PROBE_SENT { PROBE_NO_WINDOW, PROBE_NO_ANSWER, PROBE_ANSWERED };
// PROBE_NO_ANSWER: none came in time, or the window's process ended first.
PROBE_SENT ProbeSendSessionEnd(const std::wstring& strWindow, unsigned nMessage, bool bEnding,
                               unsigned nWaitMs, long long* pnAnswer);
// The text of a message box: its static control.
inline constexpr int PROBE_MESSAGE_BOX_TEXT_ID = 0xFFFF;
