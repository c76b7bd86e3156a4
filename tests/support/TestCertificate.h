#pragma once

#include <QSslConfiguration>
#include <QTemporaryDir>

// A self-signed certificate for 127.0.0.1, made anew for the test run by openssl.
class TestCertificate
{
public:
    TestCertificate();

    bool isValid() const { return !configuration.isNull(); }
    // The server's side: the certificate and its key.
    QSslConfiguration configuration;
    // The certificate alone (PEM), for a client that is to trust it.
    QString certificateFile() const { return dir.filePath("cert.pem"); }

private:
    QTemporaryDir dir;
};
