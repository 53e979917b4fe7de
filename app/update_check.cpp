#include "app/update_check.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "app/web_links.h"

#if !defined(TWINFOLD_PRIVATE_BUILD) || !defined(TWINFOLD_EDITION)
#error "the build sets TWINFOLD_PRIVATE_BUILD and TWINFOLD_EDITION (app/CMakeLists.txt)"
#endif

namespace {

const QByteArray NEW_VERSION_MARK("UPDATE=YES");
constexpr qsizetype SEPARATOR_LENGTH = 1;

}  // namespace

const char* PrivateBuild() {
    return TWINFOLD_PRIVATE_BUILD;
}

const char* Edition() {
    return TWINFOLD_EDITION;
}

QUrl UpdateCheckUrl() {
    // The values go in as they are; the network layer sends the edition's characters as UTF-8,
    // percent-encoded.
    QString query = QString::fromUtf8("version=%1&oemcode=%2")
                        .arg(QString::fromUtf8(PrivateBuild()), QString::fromUtf8(Edition()));
    return ServerUrl(QString::fromLatin1(UPDATE_CHECK_PATH), query);
}

std::optional<QByteArray> NewVersionDetail(const QByteArray& reply) {
    if (!reply.startsWith(NEW_VERSION_MARK)) return std::nullopt;
    QByteArray detail = reply.mid(NEW_VERSION_MARK.size() + SEPARATOR_LENGTH);
    qsizetype end = detail.indexOf('\0');
    if (end >= 0) detail.truncate(end);
    return detail;
}

CUpdateCheck::CUpdateCheck(QObject* parent) : QObject(parent) {}

CUpdateCheck::~CUpdateCheck() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

bool CUpdateCheck::Start() {
    if (Running()) return false;
    QUrl url = UpdateCheckUrl();
    if (!url.isValid()) return false;
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, [this] {
            timedOut_ = true;
            if (reply_) reply_->abort();
        });
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UPDATE_USER_AGENT));
    // Always from the server: nothing is read from or kept in a cache, and no proxy on the way
    // may answer from its own.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    timedOut_ = false;
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::finished, this, &CUpdateCheck::Done);
    timer_->start(timeLimit_);
    return true;
}

void CUpdateCheck::Done() {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    timer_->stop();
    // A reply with a status line is the server's answer, an error page's included; without
    // one (no connection, no answer in time) there is nothing to say.
    bool answered =
        !timedOut_ && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    QByteArray body = answered ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (answered) emit Replied(body);
    emit Finished();
}
