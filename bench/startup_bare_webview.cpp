// The yardstick with a browser: a bare Qt program that shows a main window holding an empty
// QWebEngineView; with "--load URL" it loads that page and says so once it has.
#include <QApplication>
#include <QMainWindow>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QMainWindow window;
    auto* view = new QWebEngineView;
    window.setCentralWidget(view);
    const qsizetype load = app.arguments().indexOf("--load");
    if (load > 0) {
        QObject::connect(view, &QWebEngineView::loadFinished, [](bool ok) {
            std::puts(ok ? "loaded" : "failed");
            std::fflush(stdout);
        });
        view->load(QUrl(app.arguments().value(load + 1)));
    }
    window.show();
    QCoreApplication::processEvents();
    std::puts("shown");
    std::fflush(stdout);
    return app.exec();
}
