#pragma once
// An HTTP server on 127.0.0.1 for one test, run by the test's own event loop: it records every
// request (its request line and headers) and answers each one as told, or never.
//
//   HttpTestServer server;
//   ASSERT_TRUE(server.Start());
//   server.answer = {404, "<html>Not Found</html>"};
//   ScopedEnv host("TWINFOLD_UPDATE_HOST", server.Host());
//   ... // then server.requests[0].line == "GET /twinfold/... HTTP/1.1"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;

class HttpTestServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool lengthGiven = true;  // else the body ends where the connection closes
        std::vector<std::pair<QByteArray, QByteArray>> headers;
    };
    struct Request {
        QByteArray line;                           // "GET /path?query HTTP/1.1"
        std::map<QByteArray, QByteArray> headers;  // names in lower case
    };

    HttpTestServer();
    ~HttpTestServer() override;

    bool Start();
    std::string Host() const;  // "127.0.0.1:<port>"

    Answer answer;
    bool silent = false;  // accept, read, and never answer
    std::vector<Request> requests;

private:
    void Accept();
    void Read(QTcpSocket* socket);

    QTcpServer* server_ = nullptr;
    std::map<QTcpSocket*, QByteArray> received_;
};

// "127.0.0.1:<port>" where nothing listens, so a connection is refused.
std::string RefusingHost();
