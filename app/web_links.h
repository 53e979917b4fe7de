#pragma once
// The maker's web server and the pages the program opens in the user's browser.
//
//   UpdateHost()                 -> "twinfold.example", or $TWINFOLD_UPDATE_HOST ("127.0.0.1:8080")
//   WebPageUrl(HELP_PAGE_QUERY)  -> http://<host>/twinfold/index.asp?command=help
//   OpenUrlInBrowser(url)        -> false when no browser could be started for it
//
// Tests replace the browser (SetUrlOpener) and the beep (SetBeeper), as they script message
// boxes.

#include <QString>
#include <QUrl>
#include <functional>

inline constexpr const char* HELP_PAGE_QUERY = "command=help";
inline constexpr const char* FEEDBACK_PAGE_QUERY = "command=bug";

// The web server's host, optionally with ":port": the environment variable TWINFOLD_UPDATE_HOST
// when it is set and not empty, else the build's default.
QString UpdateHost();

// "http://" + host + path + "?" + query, or an invalid URL when the host is not a host name or
// address with an optional port (so nothing in the setting can add a path or credentials).
QUrl ServerUrl(const QString& path, const QString& query);

// A page of the web site: /twinfold/index.asp?<query>.
QUrl WebPageUrl(const char* query);

// True for an absolute http or https address with a host: the only links the program opens.
bool IsWebAddress(const QUrl& url);

// Opens the address in the user's default browser; false when that could not be done.
bool OpenUrlInBrowser(const QUrl& url);

// The help page (F1) and the feedback page; a failure is not reported.
void OpenHelpPage();
void OpenFeedbackPage();

// The short warning sound of a failed click.
void Beep();

using UrlOpener = std::function<bool(const QUrl& url)>;
using Beeper = std::function<void()>;
// Install a replacement (an empty one restores the default) and return the previous one.
UrlOpener SetUrlOpener(UrlOpener opener);
Beeper SetBeeper(Beeper beeper);
