#pragma once

#include "app/Form1.h"
#include "app/Program.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ModalAnswerer.h"

#include <QTemporaryDir>
#include <memory>

// The whole program in a temporary AppDir, built against a loopback server, its pauses short.
struct TestProgram {
    static constexpr std::chrono::milliseconds shortPause{300};

    QTemporaryDir dir;
    LoopbackServer server;
    ModalAnswerer answerer;
    ProgramSettings settings;
    std::unique_ptr<Program> program;
    QPointer<Form1> form1;

    TestProgram();
    QString path(const QString& file) const { return dir.filePath(file); }
    void writeFile(const QString& file, const QByteArray& bytes) const;
    QByteArray readFile(const QString& file) const;

    Form1* start();
    QList<LoopbackServer::Request> gatewayRequests() const
    {
        return server.requestsTo("/sms/sms.php");
    }

    // Ctrl+key in the main window, made the active window first as a shortcut needs.
    [[nodiscard]] bool pressCtrl(Qt::Key key) const;

    template <typename T>
    T* find(const QString& name) const { return form1->findChild<T*>(name); }
};

// Types into the focused-or-given widget one character at a time: Cyrillic included,
// "\n" as the Return key.
void typeText(QWidget* widget, const QString& text);

// Whether End was called: a new event loop then returns at once.
bool programHasEnded();

// After End has left every event loop, lets the next test run its own loops again.
void recoverFromEnd();
