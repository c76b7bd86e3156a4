#include "Program.h"

#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "Form4.h"

#include <QApplication>
#include <csignal>

void prepareProcess()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Only the main window's unloading ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // A file-size limit then fails the write, which is reported, instead of killing the
    // program in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
}

Program::Program(const ProgramSettings& settings)
    : settings(settings)
{
    forms_.define(FormId::Form1, [this] { return new Form1(forms_, this->settings); });
    forms_.define(FormId::Form2, [this] { return new Form2(forms_, this->settings.appDir); });
    forms_.define(FormId::Form3, [this] {
        auto* book = new Form3(forms_, this->settings.appDir);
        QObject::connect(book, &Form3::phoneChosen, [this](const QString& phone) {
            if (auto* main = forms_.loaded<Form1>(FormId::Form1))
                main->setPhone(phone);
        });
        return book;
    });
    forms_.define(FormId::Form4, [this] { return new Form4(forms_, this->settings.appDir); });
}

Form1* Program::start()
{
    return qobject_cast<Form1*>(forms_.show(FormId::Form1));
}
