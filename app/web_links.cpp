/*
 * Builds the http addresses of the program's web pages and hands them to the user's browser. The
 * host setting has to pass a pattern check in ServerUrl, which signals a refusal with an invalid
 * QUrl; WebPageUrl passes that on and OpenUrlInBrowser stops at it. Browser and beep each go
 * through a replaceable handler kept for the life of the process.
 */
#include "app/web_links.h"

#include <QApplication>
#include <QDesktopServices>
#include <QRegularExpression>
#include <cstdlib>

#ifndef TWINFOLD_DEFAULT_UPDATE_HOST
#error "the build sets TWINFOLD_DEFAULT_UPDATE_HOST (app/CMakeLists.txt)"
#endif

namespace {

constexpr const char* INDEX_PAGE_PATH = "/twinfold/index.asp";

// The handler is built on first use, so a call during static initialisation finds it too, and it
// is returned by reference so that SetUrlOpener can exchange it in place.
UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

Beeper& BeepHandler() {
    static Beeper beeper;
    return beeper;
}

}  // namespace

QString UpdateHost() {
    const char* setting = std::getenv("TWINFOLD_UPDATE_HOST");
    if (setting && *setting) return QString::fromUtf8(setting);
    return QString::fromUtf8(TWINFOLD_DEFAULT_UPDATE_HOST);
}

QUrl ServerUrl(const QString& path, const QString& query) {
    // A name, an IPv4 address or a bracketed IPv6 address, then an optional port.
    static const QRegularExpression authority(
        QStringLiteral(R"(^(?:[A-Za-z0-9._-]+|\[[0-9A-Fa-f:.]+\])(?::[0-9]{1,5})?$)"));
    QString host = UpdateHost();
    if (!authority.match(host).hasMatch()) return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(host, QUrl::StrictMode);
    url.setPath(path);
    url.setQuery(query);
    // The pattern lets five digits of any value through as a port; a setting such as
    // "localhost:99999" fails only here, because QUrl accepts no port above 65535.
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

QUrl WebPageUrl(const char* query) {
    return ServerUrl(QString::fromLatin1(INDEX_PAGE_PATH), QString::fromLatin1(query));
}

bool IsWebAddress(const QUrl& url) {
    QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool OpenUrlInBrowser(const QUrl& url) {
    if (!url.isValid()) return false;
    if (Opener()) return Opener()(url);
    return QDesktopServices::openUrl(url);
}

void OpenHelpPage() {
    OpenUrlInBrowser(WebPageUrl(HELP_PAGE_QUERY));
}

void OpenFeedbackPage() {
    OpenUrlInBrowser(WebPageUrl(FEEDBACK_PAGE_QUERY));
}

void Beep() {
    if (BeepHandler()) {
        BeepHandler()();
    } else {
        QApplication::beep();
    }
}

UrlOpener SetUrlOpener(UrlOpener opener) {
    // A moved-from std::function is left in an unspecified state, so the assignment that follows
    // is needed even when the new opener is empty.
    UrlOpener previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}

Beeper SetBeeper(Beeper beeper) {
    Beeper previous = std::move(BeepHandler());
    BeepHandler() = std::move(beeper);
    return previous;
}
