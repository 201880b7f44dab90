#include "support/RawReplyServer.h"

#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace {

// For 127.0.0.1, valid from 2000 to 2100.
const char certificatePem[] = R"(-----BEGIN CERTIFICATE-----
MIIBWzCCAQKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABLKnk+3Rt9mvlg9h
WFRkMVcXg2As+TDsO73Fty7U4xVBL5B7ZgIpCdYwfhd7TRnLMn8lQe32t9pdyqKI
hV22zH+jQzBBMA8GA1UdEwEB/wQFMAMBAf8wDwYDVR0RBAgwBocEfwAAATAdBgNV
HQ4EFgQUXpwaOs0IoUsEiX2JJvOcvFE3iS4wCgYIKoZIzj0EAwIDRwAwRAIgdjXL
BQlCt2U1pdgd5d15tkLJQB0Kooo+pqsxC6w9T9ECIB+e3ksX+h5ugZbi78PwXfVC
Jz2gHBSnvscSyA9a2Zlx
-----END CERTIFICATE-----
)";

const char keyPem[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgcwB3aUHbyXeeWcOI
14fwbIP4k/MMGWKDqGYlOGNJ2DmhRANCAASyp5Pt0bfZr5YPYVhUZDFXF4NgLPkw
7Du9xbcu1OMVQS+Qe2YCKQnWMH4Xe00ZyzJ/JUHt9rfaXcqiiIVdtsx/
-----END PRIVATE KEY-----
)";

} // namespace

RawReplyServer::RawReplyServer(QByteArray reply, QObject *parent)
    : QTcpServer(parent)
    , m_reply(std::move(reply))
{
}

bool RawReplyServer::start()
{
    return listen(QHostAddress::LocalHost);
}

bool RawReplyServer::startEncrypted()
{
    m_encrypted = true;
    return start();
}

QUrl RawReplyServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(m_encrypted ? "https" : "http").arg(serverPort()));
}

QSslCertificate RawReplyServer::certificate()
{
    return QSslCertificate(QByteArray(certificatePem));
}

void RawReplyServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readRequest(socket); });
    if (m_encrypted) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate());
        configuration.setPrivateKey(QSslKey(QByteArray(keyPem), QSsl::Ec));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setSslConfiguration(configuration);
        // A client that refuses the certificate ends the handshake; nothing more to do.
        connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->abort(); });
        socket->startServerEncryption();
    }
}

void RawReplyServer::readRequest(QTcpSocket *socket)
{
    // Answer once the head and the body it announces are in, as a server would.
    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    if (headEnd < 0 || socket->property("answered").toBool())
        return;
    qsizetype length = 0;
    const QList<QByteArray> lines = request.left(headEnd).split('\n');
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    if (request.size() < headEnd + 4 + length)
        return;
    socket->setProperty("answered", true);
    ++m_requestCount;
    writeReply(socket);
}

void RawReplyServer::writeReply(QTcpSocket *socket)
{
    if (m_pieceSize <= 0) {
        socket->write(m_reply);
        if (!m_leavesOpen)
            socket->disconnectFromHost();
        return;
    }
    auto *drip = new QTimer(socket);
    drip->setInterval(0);
    connect(drip, &QTimer::timeout, socket, [this, socket, drip, offset = qsizetype(0)]() mutable {
        socket->write(m_reply.mid(offset, m_pieceSize));
        socket->flush();
        offset += m_pieceSize;
        if (offset < m_reply.size())
            return;
        drip->stop();
        if (!m_leavesOpen)
            socket->disconnectFromHost();
    });
    drip->start();
}
