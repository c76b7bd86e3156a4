/*
 * Runs openssl once to write a key and a self-signed certificate into a temporary directory, then
 * loads both into a server configuration. Any failure leaves the configuration null, which
 * isValid() reports.
 */
#include "tests/support/TestCertificate.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>

TestCertificate::TestCertificate()
{
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", dir.filePath("key.pem"), "-out", certificateFile()});
    // Waits up to 60 s; a timeout or a nonzero exit leaves the object invalid.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return;
    QFile key(dir.filePath("key.pem"));
    QFile certificate(certificateFile());
    if (!key.open(QIODevice::ReadOnly) || !certificate.open(QIODevice::ReadOnly))
        return;
    QSslConfiguration made = QSslConfiguration::defaultConfiguration();
    made.setPrivateKey(QSslKey(&key, QSsl::Rsa));
    made.setLocalCertificate(QSslCertificate(&certificate));
    configuration = made;
}
