#pragma once
// A top-level window as the X server and the window manager hold it, asked of the server
// itself rather than of Qt's idea of it: whether it is mapped, whether it is in the list of
// managed windows that taskbars and alt-tab show, and whether the screen shows it painted.
//
//   WaitForDisplayRoundTrip();
//   EXPECT_EQ(MapStateOf(frame->winId()), XMapState::Unmapped);
//   EXPECT_FALSE(InClientList(frame->winId()));

#include <QWidget>
#include <string>

enum class XMapState { Unmapped, Unviewable, Viewable, Unknown };

XMapState MapStateOf(WId window);
std::string ToString(XMapState state);

// In the root window's _NET_CLIENT_LIST (kept by the window manager; empty without one).
bool InClientList(WId window);

// A window manager serves the screen: the root's _NET_SUPPORTING_WM_CHECK names a live window.
bool WindowManagerRuns();

// The window's place on the screen shows more than black: something has been painted there.
bool ShowsPainted(const QWidget& window);

// Returns once the server and the window manager (if any) have dealt with everything asked of
// them so far: a fresh window of the test's own is mapped behind it all and waited for.
bool WaitForDisplayRoundTrip();
