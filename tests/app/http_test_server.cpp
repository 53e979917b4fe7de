/*
 * Gathers the bytes of each connection until the blank line that ends the headers, records the
 * request, then writes the prepared answer and closes. Accepting and reading are signal handlers,
 * so the test's thread has to run its event loop for them to happen. Start must come before Host,
 * which asks the listening server for its port.
 */
#include "tests/app/http_test_server.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

QByteArray ReasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

HttpTestServer::HttpTestServer() = default;

HttpTestServer::~HttpTestServer() = default;

bool HttpTestServer::Start() {
    server_ = new QTcpServer(this);
    connect(server_, &QTcpServer::newConnection, this, &HttpTestServer::Accept);
    // Port 0 lets the system pick a free one, which Host then reports.
    return server_->listen(QHostAddress::LocalHost, 0);
}

std::string HttpTestServer::Host() const {
    return "127.0.0.1:" + std::to_string(server_->serverPort());
}

void HttpTestServer::Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The buffer goes with its socket, or a later socket at the same address would inherit
            // the leftovers.
            received_.erase(socket);
            socket->deleteLater();
        });
    }
}

void HttpTestServer::Read(QTcpSocket* socket) {
    QByteArray& text = received_[socket];
    text += socket->readAll();
    qsizetype end = text.indexOf("\r\n\r\n");
    if (end < 0) return;
    QList<QByteArray> lines = text.left(end).split('\n');
    text.clear();
    Request request;
    request.line = lines.front().trimmed();
    // Splitting at '\n' leaves a '\r' that trimmed removes; "Host: a:1" parts at its first colon
    // into "host" and "a:1".
    for (qsizetype i = 1; i < lines.size(); ++i) {
        qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            request.headers[lines[i].left(colon).trimmed().toLower()] =
                lines[i].mid(colon + 1).trimmed();
        }
    }
    requests.push_back(request);
    if (silent) return;

    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " " +
                       ReasonOf(answer.status) + "\r\nContent-Type: text/plain\r\n";
    if (answer.lengthGiven) {
        reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : answer.headers) reply += name + ": " + value + "\r\n";
    reply += "Connection: close\r\n\r\n" + answer.body;
    socket->write(reply);
    socket->disconnectFromHost();  // once everything is written
}

std::string RefusingHost() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    quint16 port = probe.serverPort();
    // The port was free a moment ago and is released again, so a connection to it finds no
    // listener.
    probe.close();
    return "127.0.0.1:" + std::to_string(port);
}
