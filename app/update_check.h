#pragma once
// The update check: one plain HTTP GET to the maker's web server, asking whether a newer
// version than this build exists. The window keeps working while it waits; a check that gets
// no answer (no network, an unknown host, a refused connection, no reply within the time limit)
// ends without a word.
//
//   GET http://<host>/twinfold/checkupdate.asp?version=10052501&oemcode=公共版
//   User-Agent: TWINFOLD
//
// A reply whose body begins with the bytes "UPDATE=YES" announces a new version; the byte after
// them is a separator, and the rest, up to the end or the first NUL, is the address of the page
// that describes it. Any other body (also that of an error page) means there is none.
//
//   NewVersionDetail("UPDATE=YES\nhttp://a/b")  ->  "http://a/b"
//   NewVersionDetail("UPDATE=YES")              ->  ""
//   NewVersionDetail("update=yes\nhttp://a/b")  ->  none

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

inline constexpr const char* UPDATE_CHECK_PATH = "/twinfold/checkupdate.asp";
inline constexpr const char* UPDATE_USER_AGENT = "TWINFOLD";

// The build's version strings that the check sends: the build number and the edition.
const char* PrivateBuild();
const char* Edition();

// The check's address on the configured host (invalid when the host setting is not usable).
QUrl UpdateCheckUrl();

std::optional<QByteArray> NewVersionDetail(const QByteArray& reply);

class CUpdateCheck : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DEFAULT_TIME_LIMIT{20000};

    explicit CUpdateCheck(QObject* parent = nullptr);
    ~CUpdateCheck() override;

    // Sends the request and returns at once. False, and nothing is sent, while a check is
    // running or when the host setting is not usable.
    bool Start();
    bool Running() const { return reply_ != nullptr; }
    // The longest wait for the whole reply.
    void SetTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

signals:
    // The server's answer: the whole body, whatever its HTTP status.
    void Replied(const QByteArray& body);
    // The check is over: after Replied, or without an answer.
    void Finished();

private:
    void Done();

    QNetworkAccessManager* network_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    QTimer* timer_ = nullptr;
    bool timedOut_ = false;
    std::chrono::milliseconds timeLimit_ = DEFAULT_TIME_LIMIT;
};
